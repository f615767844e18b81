#!/usr/bin/env bash
# Every workload on the largest terrains, in one run: as an engine call
# beside the limit (the plain file copies and reads the work cannot do
# without), and end to end through orvanta-batch beside GDAL's command-line
# tools. Prints the tables of bench/README.md and keeps them in
# BUILD/compare.md.
#
#   bench/compare.sh [FOLDER]
#
# FOLDER   where the run's own folder goes (default: $TMPDIR, else /tmp): the
#          inputs (a full GTOPO30 tile with its .HDR, a 12000 x 12000 and a
#          4800 x 4800 terrain, the terrain of every size) and every file the
#          runs write, about 4 GB and four times the largest size's raster
#          (about 13 GB with 24000), removed at the end. The working folders
#          and the view's temporary bitmaps go there too, as TEMP points into it.
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# REPS         runs of each workload, each side; the tables give medians (5)
# BENCHMARKS   the in-process benchmarks to run (default: all of them; "none"
#              for the end-to-end table alone)
# THREADS      the thread counts of the end-to-end runs of orvanta-batch
#              (default: "1 N", N the machine's cores); each gets its column
# SIZES        the sides of the end-to-end terrains (default "1200 6000 12000
#              24000"); a command runs at every size it takes
# GDAL_SIZES   the sides at which GDAL's tools run beside ours (default "1200
#              6000"; they take minutes at the larger ones)
# GEOTIFF_SIZES  the sides at which export-geotiff runs (default "1200 6000
#              12000"; its compression takes half a minute a run at 24000)
# GREY_SIZES   the sides at which greyscale runs (default: SIZES)
#
# Installs GDAL's tools (Debian gdal-bin) and python3 when they are missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
cores="$(nproc)"
threads="${THREADS:-1 $cores}"
sizes="${SIZES:-1200 6000 12000 24000}"
gdal_sizes="${GDAL_SIZES-1200 6000}"
geotiff_sizes="${GEOTIFF_SIZES-1200 6000 12000}"
grey_sizes="${GREY_SIZES-$sizes}"
parent="${1:-${TMPDIR:-/tmp}}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "compare: need root (or sudo) to run: $*" >&2
    return 1
  fi
}

missing=()
command -v gdal_translate >/dev/null 2>&1 || missing+=(gdal-bin)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "compare: installing ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "compare: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target speed run_timed floor >/dev/null
speed="$build/bin/speed"
run_timed="$build/bin/run_timed"
floor="$build/bin/floor"
batch="$build/orvanta/bin/orvanta-batch"
sample_tile="$build/orvanta/bin/orvanta-sample-tile"

# The in-process inputs, and for each size its raster and, at the largest,
# a copy, the edit's new companion, the DEM and a floor's file beside it.
largest=0
inputs_kb=0
for s in $sizes; do
  [ "$s" -gt "$largest" ] && largest="$s"
  inputs_kb=$((inputs_kb + s * s * 3 / 1024))
done
need_kb=$((4 * 1024 * 1024 + inputs_kb + largest * largest * 3 * 4 / 1024))
avail_kb="$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kb" -lt "$need_kb" ]; then
  echo "compare: $parent has $((avail_kb / 1024)) MB free; the run needs about $((need_kb / 1024)) MB" >&2
  exit 1
fi
run="$(mktemp -d "$parent/orvanta-speed.XXXXXX")"
trap 'rm -rf "$run"' EXIT
in="$run/inputs"
work="$run/e2e"
mkdir -p "$in" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

echo "compare: writing the inputs in $run" >&2
"$speed" inputs "$in"

# ------------------------------------------------------------------ in-process
# Each benchmark in a fresh process, so that none inherits another's memory.
benchmarks=(GetData ProjectSave ProjectLoad ExportDem Flatten Lower5 Scale Adjust Double Resample25
            ReloadImage CommitPicture)
if [ -n "${BENCHMARKS:-}" ]; then
  read -r -a benchmarks <<<"${BENCHMARKS/none/}"
fi
for b in ${benchmarks[@]+"${benchmarks[@]}"}; do
  echo "compare: in-process $b" >&2
  if ! SPEED_INPUTS="$in" "$speed" --benchmark_filter="^BM_$b/" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_out="$run/$b.json" --benchmark_out_format=json \
    >"$run/$b.log" 2>&1; then
    cat "$run/$b.log" >&2
    exit 1
  fi
done

# ------------------------------------------------------------------ end to end
# Each side a whole process; what the runs before wrote is synced first.
# Lines: row size side seconds peak-MiB. Every round takes every size, and
# in each size every command right after its floor, so that what the
# machine's load does to one it does to the other.
results="$run/e2e.txt"
: >"$results"
# gdalwarp as a user who wants it fast runs it: every core, for the
# computation and the I/O, and a warp memory of 1 GB.
warp_fast="-multi -wo NUM_THREADS=ALL_CPUS -wm 1024"

timed() { # row size side command...
  local row="$1" size="$2" side="$3"
  shift 3
  sync
  local line
  if ! line="$("$run_timed" "$@")"; then
    echo "compare: $row $size ($side) failed: $*" >&2
    exit 1
  fi
  echo "$row $size $side $line" >>"$results"
}

# Ours once per thread count (side ours-T, ORVANTA_THREADS=T). Each run's
# export (out.*) is a new file, as its floor's is: writing over the last
# run's would add the freeing of the old file's blocks to the later runs.
ours() { # row size command...
  local row="$1" size="$2" t
  shift 2
  for t in $threads; do
    rm -f "$work"/out.*
    ORVANTA_THREADS="$t" timed "$row" "$size" "ours-$t" "$@"
  done
}

raster_bytes() { # side: the bytes of a side x side working raster
  echo $((54 + $1 * (($1 * 3 + 3) / 4 * 4)))
}

# The floor of a command (bench/floor.c, one process of the C library
# alone): its input read once, its output bytes written once in 1 MiB blocks
# and made durable as ours makes every file it puts in place, each file
# synced and then the folder that holds their names, nothing else. A command
# that rewrites a project writes its text as well. One that changes a
# project in place puts its files over the old ones as ours does, so that a
# stop leaves the old or the new (floor --replace): each written under a new
# name, synced, renamed over the old file (which frees the old file's
# blocks), then the folder synced.
floor_of() { # row size floor's arguments
  local row="$1" size="$2"
  shift 2
  timed "$row" "$size" floor "$floor" "$@"
  rm -f "$work"/floor.*
}
# The floor of a command that changes the project of SIZE in place: the
# old companion and text put where the floor replaces them first (synced
# by timed before the clock starts).
floor_replacing() { # row size floor's arguments
  local row="$1" size="$2"
  shift 2
  cp "$in/$size.bmp" "$work/floor.bmp"
  cp "$in/$size.tpr" "$work/floor.tpr"
  floor_of "$row" "$size" --replace "$@"
}

for s in $sizes; do
  echo "compare: the terrain of $s x $s" >&2
  grid=""
  case " $gdal_sizes " in *" $s "*) grid=grid ;; esac
  "$speed" terrain "$in" "$s" $grid
done
# The version's start-up, gtopo30 (whose areas reach 600 minutes at 30
# arc-seconds: 1200 x 1200 only) from the full tile, and usgs3 (a 3-second
# DEM holds one degree: 1200 x 1200 only) from a whole DEM.
area_bmp=$((54 + 1200 * 3600))
"$sample_tile" --usgs3 "$in/W122N37.dem"

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < reps; i++)); do
  echo "compare: end to end, round $((i + 1)) of $reps" >&2
  cut -d' ' -f1 /proc/loadavg >>"$run/loads.txt"
  rm -rf "${work:?}"/*
  ours version 0 "$batch" --version
  # The area's 1200 rows of the tile, read as one range.
  floor_of getdata 1200 "$in/W020N40.DEM@$((1200 * 9600)):$((1200 * 9600))" "$area_bmp" "$work/floor.bmp" \
    "$in/1200.tpr" "$work/floor.tpr"
  ours getdata 1200 "$batch" gtopo30 "$in/W020N40.DEM" "$work/out.tpr" --lat 30 --lon -10 --width 600 --height 600
  timed getdata 1200 gdal gdal_translate -q -of EHdr -srcwin 1200 1200 1200 1200 "$in/W020N40.DEM" "$work/area.bil"
  rm -rf "${work:?}"/*
  floor_of usgs3 1200 "$in/W122N37.dem" "$area_bmp" "$work/floor.bmp" "$in/1200.tpr" "$work/floor.tpr"
  ours usgs3 1200 "$batch" usgs3 "$in/W122N37.dem" "$work/out.tpr" --lat 37 --lon -122 --width 60 --height 60
  rm -rf "${work:?}"/*

  for s in $sizes; do
    bytes="$(raster_bytes "$s")"
    grid=""
    case " $gdal_sizes " in *" $s "*) grid=grid ;; esac
    # The edits and exports work on one copy of the project, each edit
    # replacing its companion as a user's would (the work is the same
    # whatever the cells hold).
    p="$work/$s.tpr"
    cp "$in/$s.tpr" "$p"
    cp "$in/$s.bmp" "$work/$s.bmp"

    timed info "$s" floor "$floor" "$in/$s.tpr" stat "$in/$s.bmp"
    ours info "$s" "$batch" info "$p"
    floor_of exportinf "$s" "$in/$s.tpr" 468 "$work/floor.inf"
    ours exportinf "$s" "$batch" export-inf "$p" "$work/out.inf"
    floor_of exporthdr "$s" "$in/$s.tpr" 337 "$work/floor.hdr"
    ours exporthdr "$s" "$batch" export-hdr "$p" "$work/out.hdr"
    floor_of exportdem "$s" "$in/$s.bmp" $((s * s * 2)) "$work/floor.dem"
    ours exportdem "$s" "$batch" export-dem "$p" "$work/out.dem"
    rm -f "$work/out.dem"
    # The GeoTIFF's floor writes as many bytes as ours compressed.
    case " $geotiff_sizes " in
    *" $s "*)
      ours exportgeotiff "$s" "$batch" export-geotiff "$p" "$work/out.tif"
      tif_bytes="$(stat -c %s "$work/out.tif")"
      rm -f "$work/out.tif"
      floor_of exportgeotiff "$s" "$in/$s.bmp" "$tif_bytes" "$work/floor.tif"
      ;;
    esac
    if [ -n "$grid" ]; then
      timed exportdem "$s" gdal gdal_translate -q -of EHdr -ot Int16 "$in/$s-grid.bil" "$work/grid.bil"
      rm -f "$work"/grid.*
      # GDAL's own GeoTIFF writer on every core with ours' creation options,
      # and the grid's system, so that it writes the same keys as ours.
      case " $geotiff_sizes " in
      *" $s "*)
        timed exportgeotiff "$s" gdal gdal_translate -q -a_srs EPSG:4326 -of GTiff -co TILED=YES -co BLOCKXSIZE=256 \
          -co BLOCKYSIZE=256 -co COMPRESS=DEFLATE -co PREDICTOR=2 -co ZLEVEL=1 -co NUM_THREADS=ALL_CPUS \
          "$in/$s-grid.bil" "$work/grid.tif"
        rm -f "$work"/grid.*
        ;;
      esac
    fi
    # import of the whole elevations' grid (600 minutes a side, the largest
    # area an import takes) onto its own cells, where they are a cell size
    # the import makes: 30 arc-seconds at 1200 a side, 3 at 12000.
    cell=""
    case "$s" in 1200) cell=30 ;; 2400) cell=15 ;; 4800) cell=7.5 ;; 9600) cell=3.75 ;; 12000) cell=3 ;; esac
    if [ -n "$grid" ] && [ -n "$cell" ]; then
      floor_of import "$s" "$in/$s-grid.bil" "$bytes" "$work/floor.bmp" "$in/$s.tpr" "$work/floor.tpr"
      ours import "$s" "$batch" import "$in/$s-grid.bil" "$work/out.tpr" --lat 51 --lon 0 --width 600 \
        --height 600 --cell "$cell"
      rm -f "$work"/out.*
      timed import "$s" warp gdalwarp -q -overwrite $warp_fast -s_srs EPSG:4326 -t_srs EPSG:4326 \
        -te 0 41 10 51 -ts "$s" "$s" -ot Int16 -of EHdr "$in/$s-grid.bil" "$work/warped.bil"
      rm -f "$work"/warped.*
    fi
    # greyscale of the terrain's own bitmap as a picture (24-bit, read by
    # the graphics library; its colours become grey), at 3 arc-seconds a
    # pixel, into a new project.
    case " $grey_sizes " in
    *" $s "*)
      floor_of greyscale "$s" "$in/$s.bmp" "$bytes" "$work/floor.bmp" "$in/$s.tpr" "$work/floor.tpr"
      ours greyscale "$s" "$batch" greyscale "$in/$s.bmp" "$work/out.tpr" --black 0 --white 3000 --resolution 3
      rm -f "$work"/out.*
      ;;
    esac
    # Flatten writes every cell without reading one.
    floor_replacing flatten "$s" "$in/$s.tpr" "$bytes" "$work/floor.bmp" "$in/$s.tpr" "$work/floor.tpr"
    ours flatten "$s" "$batch" flatten "$p"
    for edit in "lower5" "scale 150" "adjust -30"; do
      read -r name amount <<<"$edit"
      floor_replacing "$name" "$s" "$in/$s.bmp" copy "$work/floor.bmp" "$in/$s.tpr" "$work/floor.tpr"
      ours "$name" "$s" "$batch" $name "$p" $amount
    done
    rm -f "$work/$s".*

    # The resolution changes, each from a fresh copy, where the result's
    # bitmap stays within the 32-bit size fields of its header.
    for step in "double 4 200%" "sec3 5 250%"; do
      read -r name halves percent <<<"$step"
      out=$((s * halves / 2))
      outbytes="$(raster_bytes "$out")"
      [ "$outbytes" -le 4294967295 ] || continue
      floor_replacing "$name" "$s" "$in/$s.bmp" "$outbytes" "$work/floor.bmp" "$in/$s.tpr" "$work/floor.tpr"
      for t in $threads; do
        cp "$in/$s.tpr" "$work/r.tpr"
        cp "$in/$s.bmp" "$work/r.bmp"
        ORVANTA_THREADS="$t" timed "$name" "$s" "ours-$t" "$batch" "$name" "$work/r.tpr"
        rm -f "$work"/r.*
      done
      if [ -n "$grid" ]; then
        timed "$name" "$s" warp gdalwarp -q -overwrite $warp_fast -s_srs EPSG:4326 -t_srs EPSG:4326 \
          -r average -ot Int16 -of EHdr -ts "$out" "$out" "$in/$s-grid.bil" "$work/warped.bil"
        rm -f "$work"/warped.*
        timed "$name" "$s" gdal gdal_translate -q -of BMP -outsize "$percent" "$percent" -r average \
          "$in/$s.bmp" "$work/translated.bmp"
        rm -f "$work"/translated.*
      fi
    done
  done
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# ------------------------------------------------------------------ tables
python3 - "$run" "$results" "$cores" "$load_before" "$load_after" "$threads" ${benchmarks[@]+"${benchmarks[@]}"} <<'EOF' | tee "$build/compare.md"
import json, os, statistics, sys

run, results, cores, load_before, load_after, threads = sys.argv[1:7]
names = sys.argv[7:]
threads = threads.split()
loads = [float(x) for x in open(f"{run}/loads.txt")] if os.path.exists(f"{run}/loads.txt") else []
print(f"Machine: {cores} cores; load average (1, 5, 15 min) {load_before} before the end-to-end runs, "
      f"{load_after} after" + (f"; the 1-minute load at the start of each round: "
                                + ", ".join(f"{x:.2f}" for x in loads) if loads else "") + ".\n")

inprocess = {
    "GetData": ("Get Data, 1200 x 1200 from a full tile", "reading the rows twice, writing the PPM bytes", 1.5),
    "ProjectSave": ("Save Project, 12000 x 12000", "copying the two files", 1.3),
    "ProjectLoad": ("Load Project, 12000 x 12000", "copying the two files", 1.3),
    "ExportDem": ("Export DEM File, 12000 x 12000", "copying 288 MB", 1.5),
    "Flatten": ("Flatten all, 12000 x 12000", "copying the raster once", 1.5),
    "Lower5": ("Lower Terrain 5m, 12000 x 12000", "copying the raster twice", 1.5),
    "Scale": ("Multiply (150 %), 12000 x 12000", "copying the raster twice", 1.5),
    "Adjust": ("Adjust All (-30 m), 12000 x 12000", "copying the raster twice", 1.5),
    "Double": ("doubling 4800 x 4800 to 9600 x 9600", "copying the output bytes", 3.0),
    "Resample25": ("2.5 resampling 4800 x 4800 to 12000 x 12000", "copying the output bytes", 3.0),
    "ReloadImage": ("ReloadImage of a 12000 x 12000 raster", "Qt reading the BMP into an image", 2.0),
    "CommitPicture": ("CommitPicture of a 12000 x 12000 view", "writing the same bytes", 1.5),
}

def seconds(value, unit):
    return value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]

if names:
    print("### In process: the engine call beside the limit\n")
    print("| workload | engine | limit | limit is | ratio | target | peak RSS | of it the workload's |")
    print("|---|---|---|---|---|---|---|---|")
for name in names:
    data = json.load(open(f"{run}/{name}.json"))
    # One repetition (REPS=1) gives its run and no aggregates.
    median = next((b for b in data["benchmarks"] if b.get("aggregate_name") == "median"), data["benchmarks"][0])
    peak = next((b for b in data["benchmarks"] if b.get("aggregate_name") == "max"), median)
    ours = seconds(median["real_time"], median["time_unit"])
    limit = median["limit_s"]
    label, what, target = inprocess[name]
    ratio = ours / limit
    mark = "yes" if ratio <= target else "**no**"
    print(f"| {label} | {ours:.3f} s | {limit:.3f} s | {what} | {ratio:.2f} | {target:g}x ({mark}) "
          f"| {peak['peak_MiB']:.1f} MiB | {peak['peak_MiB'] - peak['base_MiB']:.1f} MiB |")

rows = {}
for line in open(results):
    row, size, side, sec, mib = line.split()
    rows.setdefault((row, int(size)), {}).setdefault(side, []).append((float(sec), float(mib)))

med = lambda xs: statistics.median(xs)
plural = lambda t: f"{t} thread{'' if t == '1' else 's'}"
start = {t: med(s for s, _ in rows[("version", 0)][f"ours-{t}"]) for t in threads}
print("\n### End to end: orvanta-batch beside its floor, whole processes, per size and thread count\n")
print("`--version` (the start-up): " + ", ".join(f"{start[t] * 1000:.1f} ms with {plural(t)}" for t in threads) +
      " (target 10 ms). The ratios are whole processes on both sides, the start-up taken off neither; at 1200 a "
      "side the target allows the start-up beside the floor's time (1.3x the floor plus the start-up).\n")

# row, label (the size's cells a side is n), what its floor reads and writes, target.
commands = [
    ("getdata", lambda n: "`gtopo30` from a full tile", "the tile's rows; the bitmap, the .tpr", 1.3),
    ("usgs3", lambda n: "`usgs3` from a whole 3-second DEM", "the DEM; the bitmap, the .tpr", 1.3),
    ("import", lambda n: "`import` at 3\" from an EHdr grid", "the grid; the bitmap, the .tpr", 1.3),
    ("greyscale", lambda n: "`greyscale` of a 24-bit BMP", "the picture; the bitmap, the .tpr", 1.3),
    ("info", lambda n: "`info`", "the .tpr; the bitmap's size", 1.3),
    ("exportinf", lambda n: "`export-inf`", "the .tpr; 468 bytes", 1.3),
    ("exporthdr", lambda n: "`export-hdr`", "the .tpr; 337 bytes", 1.3),
    ("exportdem", lambda n: "`export-dem`", "the bitmap; the DEM", 1.3),
    ("exportgeotiff", lambda n: "`export-geotiff`", "the bitmap; the GeoTIFF's bytes", 1.3),
    ("flatten", lambda n: "`flatten`", "the .tpr; the bitmap, the .tpr", 1.3),
    ("lower5", lambda n: "`lower5`", "the bitmap; the bitmap, the .tpr", 1.3),
    ("scale", lambda n: "`scale 150`", "the bitmap; the bitmap, the .tpr", 1.3),
    ("adjust", lambda n: "`adjust -30`", "the bitmap; the bitmap, the .tpr", 1.3),
    ("double", lambda n: f"`double` to {2 * n} x {2 * n}", "the bitmap; the new bitmap, the .tpr", 1.5),
    ("sec3", lambda n: f"`sec3` 7.5\" to {5 * n // 2} x {5 * n // 2}", "the bitmap; the new bitmap, the .tpr", 1.5),
]
head = " | ".join(plural(t) for t in threads)
ratios = " | ".join(f"ratio, {plural(t)}" for t in threads)
print(f"| command | size | {head} | floor | floor reads; writes | {ratios} | target, {plural(threads[-1])} | peak RSS |")
print("|" + "---|" * (2 * len(threads) + 6))
for row, label, what, target in commands:
    for (r, n) in sorted(k for k in rows if k[0] == row):
        sides = rows[(r, n)]
        ours = {t: med(s for s, _ in sides[f"ours-{t}"]) for t in threads}
        floor = med(s for s, _ in sides["floor"])
        peak = max(m for t in threads for _, m in sides[f"ours-{t}"])
        rs = {t: ours[t] / floor for t in threads}
        # The target is the default's: every core; at 1200 a side the
        # program's start-up is allowed beside it.
        allowed = target * floor + (start[threads[-1]] if n <= 1200 else 0)
        ok = ours[threads[-1]] <= allowed
        cells = " | ".join(f"{ours[t]:.3f} s" for t in threads)
        rcells = " | ".join(f"{rs[t]:.2f}" for t in threads)
        print(f"| {label(n)} | {n} x {n} | {cells} | {floor:.3f} s | {what} | {rcells} "
              f"| {target:g}x ({'yes' if ok else '**no**'}) | {peak:.1f} MiB |")

others = [
    ("getdata", "gdal", "`gdal_translate -srcwin` to EHdr", None),
    ("import", "warp", "`gdalwarp -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -ot Int16 -of EHdr` to the same grid",
     "faster"),
    ("exportdem", "gdal", "`gdal_translate -of EHdr -ot Int16` of the elevations", None),
    ("exportgeotiff", "gdal", "`gdal_translate -a_srs EPSG:4326 -co NUM_THREADS=ALL_CPUS` with our creation options, of the "
     "elevations", "faster"),
    ("double", "warp", "`gdalwarp -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -r average -ot Int16 -of EHdr` to the "
     "same grid", "faster"),
    ("double", "gdal", "`gdal_translate -outsize 200% -r average`, BMP (throughput)", None),
    ("sec3", "warp", "`gdalwarp -multi -wo NUM_THREADS=ALL_CPUS -wm 1024 -r average -ot Int16 -of EHdr` to the "
     "same grid", "faster"),
    ("sec3", "gdal", "`gdal_translate -outsize 250% -r average`, BMP (throughput)", None),
]
last = threads[-1]
print(f"\n### Beside GDAL's tools, {plural(last)}\n")
print("| command | size | ours | GDAL | GDAL is | ours / GDAL | target | peak RSS, ours / GDAL |")
print("|---|---|---|---|---|---|---|---|")
for row, side, what, target in others:
    for (r, n) in sorted(k for k in rows if k[0] == row and side in rows[k]):
        ours = med(s for s, _ in rows[(r, n)][f"ours-{last}"])
        g = med(s for s, _ in rows[(r, n)][side])
        mark = f"faster ({'yes' if ours < g else '**no**'})" if target else "reference"
        pm = max(m for _, m in rows[(r, n)][f"ours-{last}"]), max(m for _, m in rows[(r, n)][side])
        name = {"getdata": "gtopo30", "exportgeotiff": "export-geotiff", "exportdem": "export-dem"}.get(row, row)
        print(f"| `{name}` | {n} x {n} | {ours:.3f} s | {g:.3f} s | {what} "
              f"| {ours / g:.2f} | {mark} | {pm[0]:.1f} / {pm[1]:.1f} MiB |")
EOF
