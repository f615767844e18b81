#!/usr/bin/env bash
# Folders of tiles: building a folder's index beside gdaltindex over the same
# files, an import from the indexed folder beside the same import given just
# the files it needs, and tiles beside the program's start; whole processes,
# both sides in every round. Prints a table and keeps it in
# BUILD/data_folder.md.
#
#   bench/data_folder.sh [FOLDER]
#
# FOLDER       where the run's own folder goes (default: $TMPDIR, else /tmp),
#              about 9 KB a tile, removed at the end
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# TILES        tiles in the folder (default 10000: 100 x 100 degrees of 1 x 1
#              degree BIL tiles of 61 x 61 samples, each with its .hdr)
# REPS         rounds; the table gives medians (default 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-5}"
tiles="${TILES:-10000}"
parent="${1:-${TMPDIR:-/tmp}}"

for tool in gdaltindex python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "data_folder: $tool is missing (Debian gdal-bin, python3)" >&2; exit 1; }
done

echo "data_folder: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target run_timed orvanta >/dev/null
run_timed="$build/bin/run_timed"
batch="$build/orvanta/bin/orvanta-batch"

run="$(mktemp -d "$parent/orvanta-folder.XXXXXX")"
trap 'rm -rf "$run"' EXIT
data="$run/data"
work="$run/work"
mkdir -p "$data" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

# The tiles: one block of samples copied, a header each, row by row from
# 60 N 0 E east and south; the area 30.5 N 30.5 E, 60' x 60', needs four.
echo "data_folder: writing $tiles tiles in $data" >&2
python3 - "$data" "$tiles" <<'PY'
import os, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
block = struct.pack("<" + "h" * 61 * 61, *[(100 + r + c) for r in range(61) for c in range(61)])
step = 1 / 60
for k in range(count):
    south, west = 59 - k // 100, k % 100
    name = f"{'N' if south >= 0 else 'S'}{abs(south):02d}E{west:03d}"
    sub = os.path.join(folder, f"row{k // 100:03d}")
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, name + ".bil"), "wb") as f:
        f.write(block)
    with open(os.path.join(sub, name + ".hdr"), "w") as f:
        f.write(f"BYTEORDER I\nLAYOUT BIL\nNROWS 61\nNCOLS 61\nNBANDS 1\nNBITS 16\n"
                f"ULXMAP {west}\nULYMAP {south + 1}\nXDIM {step}\nYDIM {step}\n")
PY
# The four in the folder's order, which decides where their edges overlap.
needed=()
for name in N30E030 N30E031 N29E030 N29E031; do
  row=$((59 - ${name:1:2}))
  needed+=("$data/row$(printf %03d "$row")/$name.bil")
done

find "$data" -name '*.bil' | sort >"$run/list.txt"

results="$run/results.txt"
: >"$results"
timed() { # row side command...
  local row="$1" side="$2"
  shift 2
  sync
  local line
  if ! line="$("$run_timed" "$@")"; then
    echo "data_folder: $row ($side) failed: ${*:1:4} ..." >&2
    exit 1
  fi
  echo "$row $side $line" >>"$results"
}
area=(--lat 30:30N --lon 30:30E --width 60 --height 60 --cell 3 --threads "$(nproc)")

for ((i = 0; i <= reps; i++)); do
  echo "data_folder: round $i of $reps (round 0 is not counted)" >&2
  rm -rf "${work:?}"/* "$run/cache"
  timed index gdal gdaltindex -f GPKG "$work/tindex.gpkg" --optfile "$run/list.txt"
  timed index ours env XDG_CACHE_HOME="$run/cache" "$batch" tiles --lat 30:30N --lon 30:30E "$data"
  timed import files "$batch" import "${needed[@]}" "$work/files.tpr" "${area[@]}"
  timed import ours env XDG_CACHE_HOME="$run/cache" "$batch" import "$data" "$work/folder.tpr" "${area[@]}"
  timed tiles start "$batch" --version
  timed tiles ours "$batch" tiles --lat 30:30N --lon 30:30E --width 600 --height 600
  [ "$i" -eq 0 ] && : >"$results"
done
cmp "$work/files.bmp" "$work/folder.bmp"

python3 - "$results" "$tiles" "$(nproc)" <<'PY' | tee "$build/data_folder.md"
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    row, side, s, mib = line.split()
    rows.setdefault(row, {}).setdefault(side, []).append(float(s))
m = {r: {k: statistics.median(v) for k, v in sides.items()} for r, sides in rows.items()}
print(f"{sys.argv[2]} tiles, {sys.argv[3]} cores")
print("| workload | ours | beside it | ratio | target |")
print("|---|---|---|---|---|")
r = m["index"]["ours"] / m["index"]["gdal"]
print(f"| building the index (tiles, first run) | {m['index']['ours']:.3f} s | gdaltindex {m['index']['gdal']:.3f} s "
      f"| {r:.2f} | 2x ({'yes' if r <= 2 else '**no**'}) |")
r = m["import"]["ours"] / m["import"]["files"]
print(f"| 60' x 60' import from the indexed folder | {m['import']['ours']:.3f} s | the four files "
      f"{m['import']['files']:.3f} s | {r:.2f} | 1.2x ({'yes' if r <= 1.2 else '**no**'}) |")
d = (m["tiles"]["ours"] - m["tiles"]["start"]) * 1000
print(f"| tiles of a 600' x 600' area | {m['tiles']['ours']:.3f} s | the start alone {m['tiles']['start']:.3f} s "
      f"| +{d:.1f} ms | 50 ms ({'yes' if d <= 50 else '**no**'}) |")
PY
