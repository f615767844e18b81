#!/usr/bin/env bash
# Builds the Debian package of an optimized build tree and checks its file
# list, its control fields and its desktop entry, then runs orvanta-batch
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
./usr/lib/orvanta/libzeveruveze.so
./usr/share/applications/orvanta.desktop
./usr/share/icons/hicolor/scalable/apps/orvanta.svg
./usr/share/man/man1/orvanta-batch.1"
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

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/orvanta.desktop" ||
  fail "the desktop entry does not validate"
grep -qx 'Categories=Graphics;Science;Geography;' "$work/root/usr/share/applications/orvanta.desktop" ||
  fail "the desktop entry's categories differ"
grep -qx 'Exec=orvanta' "$work/root/usr/share/applications/orvanta.desktop" || fail "Exec is not orvanta"
# The unpacked programs find their library through the run path.
version="$(cd "$work" && env -i PATH=/usr/bin:/bin "$work/root/usr/bin/orvanta-batch" --version)"
[ "$version" = "orvanta-batch 1.0.0" ] || fail "the packaged orvanta-batch says '$version'"
echo "debian_package: $(basename "$deb") checked"
