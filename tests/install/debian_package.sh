#!/usr/bin/env bash
# Builds the Debian package of an optimized build tree and checks its file
# list, its control fields, its desktop entry, what lintian says of it and
# the hardening of every program and library in it, then runs orvanta-batch
# from the unpacked package.
#
#   debian_package.sh BUILD_TREE
set -euo pipefail
tree="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "debian_package: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/orvanta_1.0.0_amd64.deb"
[ -f "$deb" ] || fail "no orvanta_1.0.0_amd64.deb in $(ls "$work/out")"

files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
expected="./usr/bin/orvanta
./usr/bin/orvanta-batch
./usr/bin/orvanta-sample-dem
./usr/bin/orvanta-sample-tile
./usr/lib/orvanta/liborvanta-gdal.so
./usr/lib/orvanta/liborvanta-render.so
./usr/lib/orvanta/libzeveruveze.so
./usr/share/applications/orvanta.desktop
./usr/share/doc/orvanta/changelog.gz
./usr/share/doc/orvanta/copyright
./usr/share/icons/hicolor/scalable/apps/orvanta.svg
./usr/share/man/man1/orvanta-batch.1.gz
./usr/share/man/man1/orvanta-sample-dem.1.gz
./usr/share/man/man1/orvanta-sample-tile.1.gz
./usr/share/man/man1/orvanta.1.gz
./usr/share/mime/packages/orvanta.xml"
[ "$files" = "$expected" ] || fail "the package holds:
$files"

[ "$(dpkg-deb -f "$deb" Package)" = orvanta ] || fail "Package is not orvanta"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0 ] || fail "Version is not 1.0.0"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture is not amd64"
depends="$(dpkg-deb -f "$deb" Depends)"
# From the shared-library scan: the C and C++ run-times, Qt's three
# libraries and GDAL's (through the elevation module); by hand: the
# image-format plugins.
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 'libgdal[0-9]*' qt6-image-formats-plugins; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -q "^$dep\( \|$\)" || fail "Depends lacks $dep: $depends"
done
echo "$depends" | grep -q zeveruveze && fail "Depends names our own library: $depends"
[ "$(dpkg-deb -f "$deb" Suggests)" = wine ] || fail "Suggests is not wine"

# No maintainer script: the private library folder needs no ldconfig, and
# the desktop entry's and icon's caches are refreshed by their own triggers.
controls="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')"
[ "$controls" = "control md5sums " ] || fail "the control archive holds: $controls"

# lintian at its default level: no error and no warning (notes and
# pedantic hints are not asked for). Its exit status alone says nothing of
# warnings, so its report is read; its classifications (which it always
# has for a package it has read) show that it did read this one.
lintian --no-cfg --fail-on none -L +classification "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian did not run"; }
grep -q '^C: orvanta: mail-contact Maintainer' "$work/lintian.log" ||
  { cat "$work/lintian.log" >&2; fail "lintian did not read the package"; }
if grep -E '^[EW]: ' "$work/lintian.log" >&2; then
  fail "lintian reports the errors and warnings above"
fi

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvanta.desktop" ||
  fail "the desktop entry does not validate"
grep -qx 'Categories=Graphics;Science;Geography;' "$work/root/usr/share/applications/orvanta.desktop" ||
  fail "the desktop entry's categories differ"
grep -qx 'Exec=orvanta %f' "$work/root/usr/share/applications/orvanta.desktop" || fail "Exec is not orvanta %f"
# Debian's hardening on every program and library: read-only relocations
# bound at start (GNU_RELRO and BIND_NOW), the stack protector, and the
# fortified C library calls (each links some of the checking variants).
for f in "$work"/root/usr/bin/* "$work"/root/usr/lib/orvanta/*; do
  name="${f#"$work/root"}"
  readelf -lW "$f" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
  readelf -dW "$f" | grep -Eq '\((BIND_NOW|FLAGS)\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b' || fail "$name is not bound at start"
  symbols="$(readelf --dyn-syms -W "$f")"
  grep -q ' __stack_chk_fail\b' <<<"$symbols" || fail "$name has no stack protector"
  grep -E ' __[a-z0-9_]+_chk\b' <<<"$symbols" | grep -vq __stack_chk_fail || fail "$name calls no fortified function"
done

# The manual pages (lintian reads each through man, which reports any
# fault of its markup): orvanta-batch's lists every exit status, says what
# bgl's status stands for, and refers to the tools of the README's recipes.
batch_page="$(zcat "$work/root/usr/share/man/man1/orvanta-batch.1.gz")"
for status in 0 1 2 3 129 130 143; do
  grep -A1 -x '\.TP' <<<"$batch_page" | grep -qx "\.B $status" || fail "orvanta-batch(1) lists no exit status $status"
done
# bgl's status follows the BGL written, not the tools' statuses.
bgl_entry="$(sed -n '/^\.BI "bgl /,/^\.TP/p' <<<"$batch_page" | tr '\n' ' ')"
grep -q "exits 0, whatever the tools' statuses" <<<"$bgl_entry" ||
  fail "orvanta-batch(1) does not say that bgl exits 0 whenever it wrote a BGL"
see_also="$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' <<<"$batch_page")"
for ref in gdalwarp parallel; do
  grep -q "^\.BR $ref (1),\?$" <<<"$see_also" || fail "orvanta-batch(1) refers to no $ref(1)"
done

# The unpacked programs find their library through the run path.
version="$(cd "$work" && env -i PATH=/usr/bin:/bin "$work/root/usr/bin/orvanta-batch" --version)"
[ "$version" = "orvanta-batch 1.0.0" ] || fail "the packaged orvanta-batch says '$version'"
echo "debian_package: $(basename "$deb") checked"
