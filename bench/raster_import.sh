#!/usr/bin/env bash
# orvanta-batch import beside gdalwarp making the same grid, end to end as
# whole processes, both sides in every round; prints the table of
# bench/README.md and keeps it in BUILD/raster_import.md.
#
#   bench/raster_import.sh [FOLDER]
#
# FOLDER       where the run's own folder goes (default: $TMPDIR, else /tmp),
#              about 200 MB, removed at the end
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# REPS         rounds; the table gives medians (default 5)
#
# The two workloads:
#   one 3601 x 3601 GeoTIFF (1 arc-second, a degree square) to 1 x 1 degree
#   at 3 arc-seconds (1200 x 1200, auto picks average):
#     orvanta-batch import one.tif P.tpr --lat 48 --lon 8 --width 60 --height 60 --cell 3
#     gdalwarp -q -overwrite -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -t_srs EPSG:4326 -te 8 47 9 48 -ts 1200 1200 -r average -ot Int16 one.tif out.tif
#   sixteen 1201 x 1201 GeoTIFFs (3 arc-seconds) to 4 x 4 degrees at 30
#   arc-seconds (480 x 480, average):
#     orvanta-batch import tiles/*.tif P.tpr --lat 48 --lon 8 --width 240 --height 240 --cell 30
#     gdalwarp -q -overwrite -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -t_srs EPSG:4326 -te 8 44 12 48 -ts 480 480 -r average -ot Int16 tiles/*.tif out.tif
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
parent="${1:-${TMPDIR:-/tmp}}"

for tool in gdalwarp gdal_translate python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "raster_import: $tool is missing (Debian gdal-bin, python3)" >&2; exit 1; }
done

echo "raster_import: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target run_timed orvanta >/dev/null
run_timed="$build/bin/run_timed"
batch="$build/orvanta/bin/orvanta-batch"
sample="$build/orvanta/bin/orvanta-sample-dem"
cmake --build "$build/orvanta" --target orvanta-sample-dem >/dev/null

run="$(mktemp -d "$parent/orvanta-raster.XXXXXX")"
trap 'rm -rf "$run"' EXIT
in="$run/inputs"
work="$run/work"
mkdir -p "$in/tiles" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

echo "raster_import: writing the inputs in $in" >&2
"$sample" "$in"
# A degree at 1 arc-second, the SRTM tile's layout: a sample on each corner.
gdal_translate -q -outsize 3601 3601 -r bilinear -a_ullr 7.99986111111111 48.00013888888889 9.00013888888889 46.99986111111111 \
  -co TILED=YES -co COMPRESS=DEFLATE "$in/hill.tif" "$in/one.tif"
# Sixteen degrees at 3 arc-seconds, 44 to 48 N and 8 to 12 E.
for lat in 44 45 46 47; do
  for lon in 8 9 10 11; do
    gdal_translate -q -outsize 1201 1201 -r bilinear \
      -a_ullr "$(python3 -c "print($lon - 1.5/3600)")" "$(python3 -c "print($lat + 1 + 1.5/3600)")" \
              "$(python3 -c "print($lon + 1 + 1.5/3600)")" "$(python3 -c "print($lat - 1.5/3600)")" \
      -co TILED=YES -co COMPRESS=DEFLATE "$in/hill.tif" "$in/tiles/N${lat}E0${lon}.tif"
  done
done

results="$run/results.txt"
: >"$results"
# gdalwarp as a user who wants it fast runs it: every core, for the
# computation and the I/O, and a warp memory of 1 GB.
warp_fast="-multi -wo NUM_THREADS=ALL_CPUS -wm 1024"
timed() { # row side command...
  local row="$1" side="$2"
  shift 2
  sync
  local line
  if ! line="$("$run_timed" "$@")"; then
    echo "raster_import: $row ($side) failed: $*" >&2
    exit 1
  fi
  echo "$row $side $line" >>"$results"
}

for ((i = 0; i <= reps; i++)); do
  echo "raster_import: round $i of $reps (round 0 is not counted)" >&2
  rm -rf "${work:?}"/*
  timed one gdal gdalwarp -q -overwrite $warp_fast -t_srs EPSG:4326 -te 8 47 9 48 -ts 1200 1200 -r average -ot Int16 \
    "$in/one.tif" "$work/one.tif"
  timed one ours "$batch" import "$in/one.tif" "$work/one.tpr" --lat 48 --lon 8 --width 60 --height 60 --cell 3
  timed sixteen gdal gdalwarp -q -overwrite $warp_fast -t_srs EPSG:4326 -te 8 44 12 48 -ts 480 480 -r average -ot Int16 \
    "$in"/tiles/*.tif "$work/sixteen.tif"
  timed sixteen ours "$batch" import "$in"/tiles/*.tif "$work/sixteen.tpr" --lat 48 --lon 8 --width 240 \
    --height 240 --cell 30
  [ "$i" -eq 0 ] && : >"$results"
done

python3 - "$results" <<'PY' | tee "$build/raster_import.md"
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    row, side, s, mib = line.split()
    rows.setdefault(row, {}).setdefault(side, []).append((float(s), float(mib)))
labels = {
    "one": "1 x 1 degree at 3\" from one 3601 x 3601 GeoTIFF",
    "sixteen": "4 x 4 degrees at 30\" from sixteen 1201 x 1201 GeoTIFFs",
}
print("| workload | orvanta-batch import | gdalwarp | ratio | target | peak RSS, ours | peak RSS, gdalwarp |")
print("|---|---|---|---|---|---|---|")
for row in ("one", "sixteen"):
    o = statistics.median(s for s, _ in rows[row]["ours"])
    g = statistics.median(s for s, _ in rows[row]["gdal"])
    ratio = o / g
    mark = "yes" if ratio <= 1.5 else "**no**"
    print(f"| {labels[row]} | {o:.3f} s | {g:.3f} s | {ratio:.2f} | 1.5x ({mark}) "
          f"| {max(m for _, m in rows[row]['ours']):.1f} MiB | {max(m for _, m in rows[row]['gdal']):.1f} MiB |")
PY
