#!/usr/bin/env bash
# Every threaded orvanta-batch command at every thread count, side by side:
# prints the thread table of bench/README.md and keeps it in
# BUILD/threads.md. Each round runs every command at every size once at
# every thread count, one after the other (each round starting the counts
# at another place, so that no count always runs first), so that what the
# machine's load does to one count it does to the others; the table gives
# medians.
#
#   bench/threads.sh [FOLDER]
#
# FOLDER       where the run's own folder goes (default: $TMPDIR, else /tmp):
#              the terrains, their grids and what the runs write, about 6 GB
#              with 12000 (the 30000 x 30000 raster of sec3), removed at the end
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# BATCH        the orvanta-batch to time (default: the bench build's)
# REPS         rounds; the table gives medians (default 5)
# THREADS      the thread counts, ascending (default "1 2 4 8 N", N the
#              machine's cores), given through ORVANTA_THREADS
# SIZES        the sides of the terrains (default "6000 12000")
# COMMANDS     the commands (default: double sec3 lower5 scale adjust
#              greyscale import exportgeotiff)
#
# The rule each row is held to: on no thread count does the command take
# more than 1.05 times its best time on fewer threads.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
cores="$(nproc)"
threads="${THREADS:-1 2 4 8 $cores}"
sizes="${SIZES:-6000 12000}"
commands="${COMMANDS:-double sec3 lower5 scale adjust greyscale import exportgeotiff}"
parent="${1:-${TMPDIR:-/tmp}}"

command -v python3 >/dev/null 2>&1 || { echo "threads: python3 is missing" >&2; exit 1; }

echo "threads: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target speed run_timed >/dev/null
speed="$build/bin/speed"
run_timed="$build/bin/run_timed"
batch="${BATCH:-$build/orvanta/bin/orvanta-batch}"

run="$(mktemp -d "$parent/orvanta-threads.XXXXXX")"
trap 'rm -rf "$run"' EXIT
in="$run/inputs"
work="$run/work"
mkdir -p "$in" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

for s in $sizes; do
  echo "threads: the terrain of $s x $s" >&2
  "$speed" terrain "$in" "$s" grid
done

results="$run/results.txt"
: >"$results"
# One run, after the page cache's dirty pages of the runs before are
# written out: a line "command size threads seconds peak-MiB".
timed() { # command size threads program...
  local row="$1" size="$2" t="$3"
  shift 3
  sync
  local line
  if ! line="$(ORVANTA_THREADS="$t" "$run_timed" "$@")"; then
    echo "threads: $row $size on $t threads failed: $*" >&2
    exit 1
  fi
  echo "$row $size $t $line" >>"$results"
}

one() { # command size threads
  local c="$1" s="$2" t="$3"
  case "$c" in
  double | sec3)
    cp "$in/$s.tpr" "$work/r.tpr"
    cp "$in/$s.bmp" "$work/r.bmp"
    timed "$c" "$s" "$t" "$batch" "$c" "$work/r.tpr"
    rm -f "$work"/r.*
    ;;
  lower5) timed "$c" "$s" "$t" "$batch" "$c" "$work/p.tpr" ;;
  scale) timed "$c" "$s" "$t" "$batch" scale "$work/p.tpr" 150 ;;
  adjust) timed "$c" "$s" "$t" "$batch" adjust "$work/p.tpr" -30 ;;
  greyscale)
    timed "$c" "$s" "$t" "$batch" greyscale "$in/$s.bmp" "$work/out.tpr" --black 0 --white 3000 --resolution 3
    rm -f "$work"/out.*
    ;;
  import)
    # The grid covers 600 minutes a side; at 12000 its own cells (3"), at
    # 6000 (6" cells) half of it a side at 3", 6000 x 6000 cells.
    local width=600
    [ "$s" = 12000 ] || width=$((s / 20))
    timed "$c" "$s" "$t" "$batch" import "$in/$s-grid.bil" "$work/out.tpr" --lat 51 --lon 0 --width "$width" \
      --height "$width" --cell 3
    rm -f "$work"/out.*
    ;;
  exportgeotiff)
    timed "$c" "$s" "$t" "$batch" export-geotiff "$work/p.tpr" "$work/out.tif"
    rm -f "$work"/out.*
    ;;
  *)
    echo "threads: no command $c" >&2
    exit 2
    ;;
  esac
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# Round 0 is not counted: it puts every file in place once.
for ((i = 0; i <= reps; i++)); do
  echo "threads: round $i of $reps (round 0 is not counted)" >&2
  [ "$i" -eq 0 ] || cut -d' ' -f1 /proc/loadavg >>"$run/loads.txt"
  for s in $sizes; do
    # The edits and exports work on one copy of the project, each edit
    # replacing its companion as a user's would (the work is the same
    # whatever the cells hold).
    cp "$in/$s.tpr" "$work/p.tpr"
    cp "$in/$s.bmp" "$work/p.bmp"
    read -r -a counts <<<"$threads"
    for c in $commands; do
      for ((k = 0; k < ${#counts[@]}; k++)); do
        one "$c" "$s" "${counts[$(((k + i) % ${#counts[@]}))]}"
      done
    done
    rm -f "$work"/p.*
  done
  [ "$i" -eq 0 ] && : >"$results"
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$run/loads.txt" "$cores" "$load_before" "$load_after" "$threads" "$reps" <<'EOF' | tee "$build/threads.md"
import statistics, sys

results, loads, cores, before, after, threads, reps = sys.argv[1:8]
threads = threads.split()
loads = [float(x) for x in open(loads)]
print(f"Machine: {cores} cores; load average (1, 5, 15 min) {before} before, {after} after; the 1-minute load "
      f"at the start of each round: {', '.join(f'{x:.2f}' for x in loads)}. Medians of {reps} rounds.\n")
rows = {}
for line in open(results):
    c, s, t, sec, mib = line.split()
    rows.setdefault((c, int(s)), {}).setdefault(t, []).append((float(sec), float(mib)))
names = {"double": "`double`", "sec3": "`sec3`", "lower5": "`lower5`", "scale": "`scale 150`",
         "adjust": "`adjust -30`", "greyscale": "`greyscale`", "import": "`import` at 3\"",
         "exportgeotiff": "`export-geotiff`"}
order = list(names)
head = " | ".join(f"{t}" for t in threads)
print(f"| command | size | {head} | best / 1 thread | worst N / best on fewer | rule (1.05) | peak RSS, 1 / {threads[-1]} |")
print("|" + "---|" * (len(threads) + 6))
for (c, s) in sorted(rows, key=lambda k: (k[1], order.index(k[0]))):
    sides = rows[(c, s)]
    med = {t: statistics.median(x for x, _ in sides[t]) for t in threads}
    worst = max(med[t] / min(med[u] for u in threads[:i]) for i, t in enumerate(threads) if i > 0)
    best = min(med.values())
    peak = {t: max(m for _, m in sides[t]) for t in (threads[0], threads[-1])}
    cells = " | ".join(f"{med[t]:.3f}" for t in threads)
    print(f"| {names[c]} | {s} | {cells} | {med[threads[0]] / best:.2f}x | {worst:.2f} "
          f"| {'yes' if worst <= 1.05 else '**no**'} | {peak[threads[0]]:.0f} / {peak[threads[-1]]:.0f} MiB |")
EOF
