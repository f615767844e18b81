#!/usr/bin/env bash
# orvanta-batch import and export-geotiff beside GDAL's tools run as a user
# who wants them fast, end to end as whole processes, both sides in every
# round; prints the tables of bench/README.md ("raster_import.sh") and keeps
# them in BUILD/raster_import.md.
#
#   bench/raster_import.sh [FOLDER]
#
# FOLDER       where the run's own folder goes (default: $TMPDIR, else /tmp),
#              about 9 GB with the inputs, removed at the end
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# REPS         counted rounds; the tables give medians and the worst pair
#              (default 5; a first round is run and not counted)
# ROWS         the rows to run (default: all of them, as named below)
# INPUTS       a folder for the inputs, kept after the run and reused by the
#              next (each input is made only where it is missing); without
#              it they are made in the run's folder and removed with it
#
# The imports, each beside
#   gdalwarp -q -overwrite -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -t_srs EPSG:4326 -te W S E N -ts C R
#            -r KERNEL -ot Int16 -of EHdr SOURCE out.bil
# of the same source, area and kernel:
#   one        a 3601 x 3601 GeoTIFF (1", a degree) to 1200 x 1200 at 3" (auto: average)
#   sixteen    sixteen 1201 x 1201 GeoTIFFs (3") to 480 x 480 at 30" (auto: average)
#   avg6       the 6000 x 6000 grid (6", 0..10 E, 41..51 N) to 4800 x 4800 at 7.5", average
#   bil6       the same to 12000 x 12000 at 3", bilinear
#   cub6       the same to 12000 x 12000 at 3", cubic
#   avg24      the 24000 x 24000 grid (1.5") to 12000 x 12000 at 3", average
#   copy12     the 12000 x 12000 grid (3") onto its own cells: the copy
#   utm        the 6000 grid warped to UTM zone 31 (200 m cells, 0..6 E) to
#              1920 x 3840 at 7.5" over 1..5 E, 42..50 N, bilinear: GDAL's warp
# The grids are Int16 GeoTIFFs tiled 512 x 512, DEFLATE with PREDICTOR=2,
# a no-data value of -32768, made from bench/speed's terrain grids. Ours:
#   orvanta-batch import SOURCE P.tpr --lat N --lon W --width MIN --height MIN --cell C --resampling KERNEL
# export-geotiff of the 1200, 12000 and 24000 x 24000 projects (geo1200,
# geo12, geo24) beside
#   gdal_translate -q -a_srs EPSG:4326 -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256
#                  -co COMPRESS=DEFLATE -co PREDICTOR=2 -co ZLEVEL=1 -co NUM_THREADS=ALL_CPUS GRID.bil out.tif
# of the same elevations as an Int16 grid; the cells of the two GeoTIFFs are
# compared once (both read by GDAL into raw files, compared with cmp).
#
# Every run: `sync` first, the output a new file; peak memory is the
# process's largest resident set (run_timed), beside `gdalinfo --version`'s
# (GDAL's libraries loaded), timed in every round too. The 1-minute load
# average is taken at the start of every round.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
parent="${1:-${TMPDIR:-/tmp}}"
rows_wanted=" ${ROWS:-one sixteen avg6 bil6 cub6 avg24 copy12 utm geo1200 geo12 geo24} "
wants() { case "$rows_wanted" in *" $1 "*) return 0 ;; esac; return 1; }

for tool in gdalwarp gdal_translate gdalinfo python3 cmp; do
  command -v "$tool" >/dev/null 2>&1 || { echo "raster_import: $tool is missing (Debian gdal-bin, python3)" >&2; exit 1; }
done

echo "raster_import: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target run_timed speed orvanta >/dev/null
run_timed="$build/bin/run_timed"
speed="$build/bin/speed"
batch="$build/orvanta/bin/orvanta-batch"
sample="$build/orvanta/bin/orvanta-sample-dem"
cmake --build "$build/orvanta" --target orvanta-sample-dem >/dev/null

avail_kb="$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')"
if [ -z "${INPUTS:-}" ] && [ "$avail_kb" -lt $((9 * 1024 * 1024)) ]; then
  echo "raster_import: $parent has $((avail_kb / 1024)) MB free; the run needs about 9000 MB" >&2
  exit 1
fi
run="$(mktemp -d "$parent/orvanta-raster.XXXXXX")"
trap 'rm -rf "$run"' EXIT
in="${INPUTS:-$run/inputs}"
work="$run/work"
mkdir -p "$in/tiles" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

echo "raster_import: writing the inputs in $in" >&2
tiled="-co TILED=YES -co BLOCKXSIZE=512 -co BLOCKYSIZE=512 -co COMPRESS=DEFLATE -co PREDICTOR=2 -co NUM_THREADS=ALL_CPUS"
if { wants one || wants sixteen; } && [ ! -f "$in/tiles/N47E011.tif" ]; then
  "$sample" "$in"
  # A degree at 1 arc-second, the SRTM tile's layout: a sample on each corner.
  gdal_translate -q -outsize 3601 3601 -r bilinear -a_ullr 7.99986111111111 48.00013888888889 9.00013888888889 \
    46.99986111111111 -co TILED=YES -co COMPRESS=DEFLATE "$in/hill.tif" "$in/one.tif"
  # Sixteen degrees at 3 arc-seconds, 44 to 48 N and 8 to 12 E.
  for lat in 44 45 46 47; do
    for lon in 8 9 10 11; do
      gdal_translate -q -outsize 1201 1201 -r bilinear \
        -a_ullr "$(python3 -c "print($lon - 1.5/3600)")" "$(python3 -c "print($lat + 1 + 1.5/3600)")" \
        "$(python3 -c "print($lon + 1 + 1.5/3600)")" "$(python3 -c "print($lat - 1.5/3600)")" \
        -co TILED=YES -co COMPRESS=DEFLATE "$in/hill.tif" "$in/tiles/N${lat}E0${lon}.tif"
    done
  done
fi
# The terrains of bench/speed (0..10 E, 41..51 N): the project and its
# elevations as an EHdr Int16 grid; the grids as tiled GeoTIFFs.
grids=""
wants avg6 || wants bil6 || wants cub6 || wants utm && grids="$grids 6000"
wants copy12 || wants geo12 && grids="$grids 12000"
wants avg24 || wants geo24 && grids="$grids 24000"
wants geo1200 && grids="$grids 1200"
for s in $grids; do
  [ -f "$in/$s-grid.bil" ] || "$speed" terrain "$in" "$s" grid >/dev/null
  case "$s" in
  6000 | 12000 | 24000)
    # shellcheck disable=SC2086
    [ -f "$in/$s.tif" ] || gdal_translate -q -a_srs EPSG:4326 -a_nodata -32768 $tiled "$in/$s-grid.bil" "$in/$s.tif"
    ;;
  esac
  # The projects are kept only where their GeoTIFF export is timed.
  case "$s" in 6000) rm -f "$in/$s.bmp" "$in/$s.tpr" ;; esac
done
if wants utm && [ ! -f "$in/utm.tif" ]; then
  gdalwarp -q -multi -wo NUM_THREADS=ALL_CPUS -t_srs EPSG:32631 -te_srs EPSG:4326 -te 0 41 6 51 -tr 200 200 \
    -r bilinear -dstnodata -32768 $tiled "$in/6000.tif" "$in/utm.tif"
fi

results="$run/results.txt"
: >"$results"
# GDAL as a user who wants it fast runs it: every core, for the computation
# and the I/O, and a warp memory of 1 GB.
warp="gdalwarp -q -overwrite -multi -wo NUM_THREADS=ALL_CPUS -wm 1024"
translate="gdal_translate -q -a_srs EPSG:4326 -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256
  -co COMPRESS=DEFLATE -co PREDICTOR=2 -co ZLEVEL=1 -co NUM_THREADS=ALL_CPUS"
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
# One import row: ours, then gdalwarp. row source W S E N cols rows cell kernel
import_row() {
  local row="$1" src="$2" w="$3" s="$4" e="$5" n="$6" cols="$7" rows="$8" cell="$9" kernel="${10}"
  wants "$row" || return 0
  local width height kernel_ours=()
  width="$(python3 -c "print(round(($e - $w) * 60, 6))")"
  height="$(python3 -c "print(round(($n - $s) * 60, 6))")"
  [ "$kernel" = auto ] || kernel_ours=(--resampling "$kernel")
  timed "$row" ours "$batch" import $src "$work/$row.tpr" --lat "$n" --lon "$w" --width "$width" --height "$height" \
    --cell "$cell" "${kernel_ours[@]}"
  rm -f "$work/$row".*
  local gkernel="$kernel"
  [ "$kernel" = auto ] && gkernel=average
  # shellcheck disable=SC2086
  timed "$row" gdal $warp -t_srs EPSG:4326 -te "$w" "$s" "$e" "$n" -ts "$cols" "$rows" -r "$gkernel" -ot Int16 \
    -of EHdr $src "$work/$row-gdal.bil"
  rm -f "$work/$row-gdal".*
}
export_row() { # row size
  wants "$1" || return 0
  timed "$1" ours "$batch" export-geotiff "$in/$2.tpr" "$work/$1.tif"
  rm -f "$work/$1.tif"
  # shellcheck disable=SC2086
  timed "$1" gdal $translate "$in/$2-grid.bil" "$work/$1-gdal.tif"
  rm -f "$work/$1-gdal.tif"
}

for ((i = 0; i <= reps; i++)); do
  echo "raster_import: round $i of $reps (round 0 is not counted)" >&2
  echo "load $(cut -d' ' -f1 /proc/loadavg)" >>"$results"
  rm -rf "${work:?}"/*
  timed gdal libraries gdalinfo --version
  import_row one "$in/one.tif" 8 47 9 48 1200 1200 3 auto
  import_row sixteen "$(echo "$in"/tiles/*.tif)" 8 44 12 48 480 480 30 auto
  import_row avg6 "$in/6000.tif" 0 41 10 51 4800 4800 7.5 average
  import_row bil6 "$in/6000.tif" 0 41 10 51 12000 12000 3 bilinear
  import_row cub6 "$in/6000.tif" 0 41 10 51 12000 12000 3 cubic
  import_row avg24 "$in/24000.tif" 0 41 10 51 12000 12000 3 average
  import_row copy12 "$in/12000.tif" 0 41 10 51 12000 12000 3 nearest
  import_row utm "$in/utm.tif" 1 42 5 50 1920 3840 7.5 bilinear
  export_row geo1200 1200
  export_row geo12 12000
  export_row geo24 24000
  [ "$i" -eq 0 ] && : >"$results"
done

# The same cells: each GeoTIFF of the largest export read back by GDAL.
same=""
for row in geo24 geo12 geo1200; do
  wants "$row" || continue
  s="${row#geo}"
  case "$s" in 12) s=12000 ;; 24) s=24000 ;; esac
  "$batch" export-geotiff "$in/$s.tpr" "$work/ours.tif"
  # shellcheck disable=SC2086
  $translate "$in/$s-grid.bil" "$work/gdal.tif"
  gdal_translate -q -of ENVI "$work/ours.tif" "$work/ours.raw"
  gdal_translate -q -of ENVI "$work/gdal.tif" "$work/gdal.raw"
  if cmp -s "$work/ours.raw" "$work/gdal.raw"; then
    same="the cells of export-geotiff's $s x $s GeoTIFF are gdal_translate's, every one"
  else
    same="the cells of export-geotiff's $s x $s GeoTIFF DIFFER from gdal_translate's"
  fi
  rm -f "$work"/ours.* "$work"/gdal.*
  break
done

python3 - "$results" "$same" <<'PY' | tee "$build/raster_import.md"
import statistics, sys
rows, loads, order = {}, [], []
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "load":
        loads.append(float(f[1]))
        continue
    row, side, s, mib = f
    if row not in rows:
        order.append(row)
    rows.setdefault(row, {}).setdefault(side, []).append((float(s), float(mib)))
gdal_mib = max(m for _, m in rows["gdal"]["libraries"])
labels = {
    "one": ("import", "one 3601 x 3601 GeoTIFF (1\") to 1200 x 1200 at 3\", auto (average)"),
    "sixteen": ("import", "sixteen 1201 x 1201 GeoTIFFs (3\") to 480 x 480 at 30\", auto (average)"),
    "avg6": ("import", "6000 x 6000 (6\") to 4800 x 4800 (7.5\"), average"),
    "bil6": ("import", "6000 x 6000 (6\") to 12000 x 12000 (3\"), bilinear"),
    "cub6": ("import", "6000 x 6000 (6\") to 12000 x 12000 (3\"), cubic"),
    "avg24": ("import", "24000 x 24000 (1.5\") to 12000 x 12000 (3\"), average"),
    "copy12": ("import", "12000 x 12000 (3\") onto its own cells (the copy)"),
    "utm": ("import", "UTM 31N, 200 m, to 1920 x 3840 (7.5\"), bilinear (GDAL's warp)"),
    "geo1200": ("export-geotiff", "1200 x 1200"),
    "geo12": ("export-geotiff", "12000 x 12000"),
    "geo24": ("export-geotiff", "24000 x 24000"),
}
print(f"`gdalinfo --version` (GDAL's libraries loaded): {gdal_mib:.1f} MiB at its peak; "
      f"the 1-minute load average at the rounds' starts: {', '.join(f'{l:.1f}' for l in loads)}.")
print()
print("| command | workload | ours | GDAL | ratio: median, worst pair | faster in every run | "
      "peak, ours (beyond GDAL's libraries) | peak, GDAL |")
print("|---|---|---|---|---|---|---|---|")
for row in order:
    if row == "gdal":
        continue
    ours, gdal = rows[row]["ours"], rows[row]["gdal"]
    o = statistics.median(s for s, _ in ours)
    g = statistics.median(s for s, _ in gdal)
    pairs = [a / b for (a, _), (b, _) in zip(ours, gdal)]
    every = "yes" if max(pairs) < 1 else "**no**"
    peak = max(m for _, m in ours)
    command, label = labels[row]
    print(f"| `{command}` | {label} | {o:.3f} s | {g:.3f} s | {o / g:.2f}, {max(pairs):.2f} | {every} "
          f"| {peak:.1f} MiB ({peak - gdal_mib:+.1f}) | {max(m for _, m in gdal):.1f} MiB |")
if sys.argv[2]:
    print()
    print(sys.argv[2] + ".")
PY
