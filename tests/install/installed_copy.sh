#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the README's worked
# example with the installed programs, from a folder outside the build tree
# and with an environment that names no folder of it, so that only the
# installed layout (the run path to lib/orvanta) can find the libraries.
#
#   installed_copy.sh BUILD_TREE
set -euo pipefail
tree="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-install-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "installed_copy: $*" >&2; exit 1; }

cmake --install "$tree" --prefix "$prefix" >/dev/null

for f in bin/orvanta bin/orvanta-batch bin/orvanta-sample-tile bin/orvanta-sample-dem \
         lib/orvanta/libzeveruveze.so lib/orvanta/liborvanta-gdal.so lib/orvanta/liborvanta-render.so \
         share/applications/orvanta.desktop share/icons/hicolor/scalable/apps/orvanta.svg \
         share/man/man1/orvanta.1.gz share/man/man1/orvanta-batch.1.gz share/man/man1/orvanta-sample-tile.1.gz \
         share/man/man1/orvanta-sample-dem.1.gz share/doc/orvanta/copyright share/doc/orvanta/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "the install lacks $f"
done

# Nothing of the build tree on any search path: a clean environment, run
# from the work folder. The sanitized build's runtime options pass through.
run() {
  (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" \
      ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} "$@")
}

# The programs' libraries resolve inside the prefix: the desktop program
# links the graphics library; orvanta-batch opens it by its absolute path
# for greyscale alone (run below).
lib="$(run ldd "$prefix/bin/orvanta" | awk '$1 == "libzeveruveze.so" { print $3 }')"
[ "$lib" = "$(cd "$prefix/lib/orvanta" && pwd -P)/libzeveruveze.so" ] ||
  [ "$(readlink -f "$lib")" = "$(readlink -f "$prefix/lib/orvanta/libzeveruveze.so")" ] ||
  fail "orvanta finds libzeveruveze.so at '$lib', not in the prefix"
case "$lib" in "$tree"/*) fail "orvanta finds libzeveruveze.so in the build tree" ;; esac

version="$(run "$prefix/bin/orvanta-batch" --version)"
[ "$version" = "orvanta-batch 1.0.0" ] || fail "--version says '$version'"

run "$prefix/bin/orvanta-sample-tile" "$work/W020N40.DEM"
run "$prefix/bin/orvanta-batch" gtopo30 "$work/W020N40.DEM" "$work/hill.tpr" \
    --lat 39:15N --lon 17:45W --width 30 --height 30
[ -f "$work/hill.tpr" ] && [ -f "$work/hill.bmp" ] || fail "gtopo30 wrote no project"
info="$(run "$prefix/bin/orvanta-batch" info "$work/hill.tpr")"
expected="Image Width 60
Image Height 60
Resolution 30 ArcSec
Max Alt. 2000 (6561 ft)
Min Alt. 255 (836 ft)"
[ "$info" = "$expected" ] || fail "info printed:
$info"
printf 'P5\n2 2\n255\n\0\100\200\377' >"$work/grey.pgm"
run "$prefix/bin/orvanta-batch" greyscale "$work/grey.pgm" "$work/grey.tpr" --black 0 --white 1000 ||
  fail "greyscale did not run from the installed copy"
[ -f "$work/grey.bmp" ] || fail "greyscale wrote no project"

# The elevation module, opened by its absolute path in the prefix: the
# README's GDAL example on the files orvanta-sample-dem makes.
run "$prefix/bin/orvanta-sample-dem" "$work" >/dev/null
run "$prefix/bin/orvanta-batch" import "$work/hill.tif" "$work/one.tpr" \
    --lat 48 --lon 8 --width 60 --height 60 --cell 3 2>/dev/null || fail "import did not run from the installed copy"
run "$prefix/bin/orvanta-batch" import "$work/hill-west.tif" "$work/hill-east.tif" "$work/two.tpr" \
    --lat 48 --lon 8 --width 60 --height 60 --cell 3 2>/dev/null || fail "import of two halves did not run"
cmp -s "$work/one.bmp" "$work/two.bmp" || fail "the two halves made another terrain than the whole"
run "$prefix/bin/orvanta-batch" export-geotiff "$work/one.tpr" "$work/one.tif" || fail "export-geotiff did not run"
[ -s "$work/one.tif" ] || fail "export-geotiff wrote nothing"
echo "installed_copy: the installed programs ran the worked examples"
