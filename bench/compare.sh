#!/usr/bin/env bash
# Every workload on the largest terrains, in one run: as an engine call
# beside the limit (the plain file copies and reads the work cannot do
# without), and end to end through orvanta-batch beside GDAL's command-line
# tools. Prints the two tables of bench/README.md and keeps them in
# BUILD/compare.md.
#
#   bench/compare.sh [FOLDER]
#
# FOLDER   where the run's own folder goes (default: $TMPDIR, else /tmp): the
#          inputs (a full GTOPO30 tile with its .HDR, a 12000 x 12000 and a
#          4800 x 4800 terrain) and every file the runs write, about 4 GB,
#          removed at the end. The working folders and the view's temporary
#          bitmaps go there too, as TEMP points into it.
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# REPS         runs of each workload, each side; the tables give medians (5)
# BENCHMARKS   the in-process benchmarks to run (default: all of them; "none"
#              for the end-to-end table alone)
# THREADS      the thread counts of the end-to-end runs of orvanta-batch
#              (default: "1 N", N the machine's cores); each gets its column
#
# Installs GDAL's tools (Debian gdal-bin) and python3 when they are missing.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
cores="$(nproc)"
threads="${THREADS:-1 $cores}"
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
cmake --build "$build" --target speed run_timed >/dev/null
speed="$build/bin/speed"
run_timed="$build/bin/run_timed"
batch="$build/orvanta/bin/orvanta-batch"

need_kb=$((4 * 1024 * 1024))
avail_kb="$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kb" -lt "$need_kb" ]; then
  echo "compare: $parent has $((avail_kb / 1024)) MB free; the run needs about 4096 MB" >&2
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
# Each side a whole process, both sides in every round; what the rounds before
# wrote is synced first. Lines: row side seconds peak-MiB.
results="$run/e2e.txt"
: >"$results"

timed() { # row side command...
  local row="$1" side="$2"
  shift 2
  sync
  local line
  if ! line="$("$run_timed" "$@")"; then
    echo "compare: $row ($side) failed: $*" >&2
    exit 1
  fi
  echo "$row $side $line" >>"$results"
}

fresh_project() { # from.tpr to.tpr: the project and its companion bitmap
  cp "$1" "$2"
  cp "${1%tpr}bmp" "${2%tpr}bmp"
}

# The machine as the runs found it: its cores and its load (1, 5, 15 min).
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

for ((i = 0; i < reps; i++)); do
  echo "compare: end to end, round $((i + 1)) of $reps" >&2
  rm -rf "${work:?}"/*

  # The other sides once a round; ours once per thread count (ours-T).
  # The floor of a command: its input bytes read once and its output bytes
  # written once with the same durability (fsync), nothing else.
  timed getdata floor sh -c 'dd if="$1" bs=9600 skip=1200 count=1200 status=none >/dev/null &&
    head -c 4320054 /dev/zero >"$2" && sync "$2"' sh "$in/W020N40.DEM" "$work/floor.bmp"
  timed getdata gdal gdal_translate -q -of EHdr -srcwin 1200 1200 1200 1200 "$in/W020N40.DEM" "$work/area.bil"
  timed load floor sh -c 'cat "$1" >/dev/null && stat -c %s "$2" >/dev/null' sh "$in/big.tpr" "$in/big.bmp"
  timed exportdem floor sh -c 'cat "$1" >/dev/null && head -c 288000000 /dev/zero >"$2" && sync "$2"' \
    sh "$in/big.bmp" "$work/floor.dem"
  timed exportdem gdal gdal_translate -q -of EHdr -ot Int16 "$in/big-grid.bil" "$work/grid.bil"
  rm -rf "${work:?}"/*
  timed loadsave floor sh -c 'cat "$1" >/dev/null && head -c 432000054 /dev/zero >"$2" && sync "$2"' \
    sh "$in/big.tpr" "$work/floor.bmp"
  rm -rf "${work:?}"/*
  timed lower5 floor sh -c 'cat "$1" >"$2" && sync "$2"' sh "$in/big.bmp" "$work/floor.bmp"
  rm -rf "${work:?}"/*
  timed double floor sh -c 'cat "$1" >/dev/null && head -c 276480054 /dev/zero >"$2" && sync "$2"' \
    sh "$in/mid.bmp" "$work/floor.bmp"
  timed double gdal gdal_translate -q -of BMP -outsize 200% 200% -r average "$in/mid.bmp" "$work/doubled.bmp"
  timed double warp gdalwarp -q -overwrite -s_srs EPSG:4326 -t_srs EPSG:4326 -r average -ot Int16 -of EHdr \
    -ts 9600 9600 "$in/mid-grid.bil" "$work/doubled.bil"
  rm -rf "${work:?}"/*
  timed sec3 floor sh -c 'cat "$1" >/dev/null && head -c 432000054 /dev/zero >"$2" && sync "$2"' \
    sh "$in/mid.bmp" "$work/floor.bmp"
  timed sec3 gdal gdal_translate -q -of BMP -outsize 250% 250% -r average "$in/mid.bmp" "$work/resampled.bmp"
  timed sec3 warp gdalwarp -q -overwrite -s_srs EPSG:4326 -t_srs EPSG:4326 -r average -ot Int16 -of EHdr \
    -ts 12000 12000 "$in/mid-grid.bil" "$work/resampled.bil"

  for t in $threads; do
    rm -rf "${work:?}"/*
    export ORVANTA_THREADS="$t"
    timed version "ours-$t" "$batch" --version
    timed getdata "ours-$t" "$batch" gtopo30 "$in/W020N40.DEM" "$work/area.tpr" --lat 30 --lon -10 --width 600 \
      --height 600
    timed load "ours-$t" "$batch" info "$in/big.tpr"
    timed exportdem "ours-$t" "$batch" export-dem "$in/big.tpr" "$work/big.dem"
    rm -rf "${work:?}"/*
    fresh_project "$in/big.tpr" "$work/flat.tpr"
    timed loadsave "ours-$t" "$batch" flatten "$work/flat.tpr"
    rm -rf "${work:?}"/*
    fresh_project "$in/big.tpr" "$work/lower.tpr"
    timed lower5 "ours-$t" "$batch" lower5 "$work/lower.tpr"
    rm -rf "${work:?}"/*
    fresh_project "$in/mid.tpr" "$work/double.tpr"
    timed double "ours-$t" "$batch" double "$work/double.tpr"
    rm -rf "${work:?}"/*
    fresh_project "$in/mid75.tpr" "$work/sec3.tpr"
    timed sec3 "ours-$t" "$batch" sec3 "$work/sec3.tpr"
    unset ORVANTA_THREADS
  done
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# ------------------------------------------------------------------ tables
python3 - "$run" "$results" "$cores" "$load_before" "$load_after" "$threads" ${benchmarks[@]+"${benchmarks[@]}"} <<'EOF' | tee "$build/compare.md"
import json, statistics, sys

run, results, cores, load_before, load_after, threads = sys.argv[1:7]
names = sys.argv[7:]
threads = threads.split()
print(f"Machine: {cores} cores; load average (1, 5, 15 min) {load_before} before the end-to-end runs, "
      f"{load_after} after.\n")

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
    row, side, s, mib = line.split()
    rows.setdefault(row, {}).setdefault(side, []).append((float(s), float(mib)))

# row, label, floor target (ratio of ours less the start-up to the floor),
# the GDAL side and what it is (None: no GDAL side).
endtoend = [
    ("getdata", "`gtopo30`, 1200 x 1200 from a full tile", 1.3, "gdal", "`gdal_translate -srcwin` to EHdr"),
    ("load", "`info`, 12000 x 12000", 1.3, None, ""),
    ("exportdem", "`export-dem`, 12000 x 12000", 1.3, "gdal", "`gdal_translate -of EHdr -ot Int16`"),
    ("loadsave", "`flatten`, 12000 x 12000", 1.3, None, ""),
    ("lower5", "`lower5`, 12000 x 12000", 1.3, None, ""),
    ("double", "`double`, 4800 x 4800 to 9600 x 9600", 1.5, "warp",
     "`gdalwarp -r average -ot Int16 -of EHdr -ts 9600 9600`"),
    ("double", "`double` beside BMP throughput", None, "gdal", "`gdal_translate -outsize 200% -r average`, BMP"),
    ("sec3", "`sec3` at 7.5\", 4800 x 4800 to 12000 x 12000", 1.5, "warp",
     "`gdalwarp -r average -ot Int16 -of EHdr -ts 12000 12000`"),
    ("sec3", "`sec3` beside BMP throughput", None, "gdal", "`gdal_translate -outsize 250% -r average`, BMP"),
]
med = lambda xs: statistics.median(xs)
start = {t: med(s for s, _ in rows["version"][f"ours-{t}"]) for t in threads}
print("\n### End to end: orvanta-batch beside its floor and GDAL, whole processes, per thread count\n")
print("`--version` (the start-up): " + ", ".join(f"{start[t] * 1000:.1f} ms with {t} thread{'' if t == '1' else 's'}"
                                              for t in threads) + " (target 10 ms).\n")
head = " | ".join(f"{t} thread{'' if t == '1' else 's'}" for t in threads)
print(f"| workload | {head} | floor | (ours - start-up) / floor, {threads[-1]} threads | target | GDAL | GDAL is "
      f"| ours / GDAL | peak RSS, ours |")
print("|" + "---|" * (len(threads) + 8))
for row, label, target, other, what in endtoend:
    sides = rows[row]
    ours = {t: med(s for s, _ in sides[f"ours-{t}"]) for t in threads}
    peak = max(m for t in threads for _, m in sides[f"ours-{t}"])
    cells = " | ".join(f"{ours[t]:.3f} s" for t in threads)
    last = threads[-1]
    floor = med(s for s, _ in sides["floor"]) if "floor" in sides else None
    if target is not None and floor:
        ratio = max(ours[last] - start[last], 0) / floor
        fcells = f"{floor:.3f} s | {ratio:.2f} | {target:g}x ({'yes' if ratio <= target else '**no**'})"
    else:
        fcells = " | | "
    if other:
        g = med(s for s, _ in sides[other])
        gcells = f"{g:.3f} s | {what} | {ours[last] / g:.2f}"
    else:
        gcells = " | | "
    print(f"| {label} | {cells} | {fcells} | {gcells} | {peak:.1f} MiB |")
EOF
