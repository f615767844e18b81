#!/usr/bin/env bash
# orvanta-batch condition beside gdal_rasterize burning the same features
# onto the same grid into an Int16 GeoTIFF plus a whole-terrain edit
# (orvanta-batch lower5) of the same terrain, end to end as whole
# processes, both sides in every round; prints a table and keeps it in
# BUILD/condition.md.
#
#   bench/condition.sh [FOLDER]
#
# FOLDER       where the run's own folder goes (default: $TMPDIR, else /tmp),
#              about 2 GB, removed at the end
# BENCH_BUILD  the benchmark build folder (default: build-bench beside bench/)
# REPS         rounds; the table gives medians (default 3)
# SIDE         the terrain's cells across and down (default 12000)
# LAKES        lake polygons (default 100000)
# AIRPORTS     rows of the airport table (default 50000)
#
# The terrain is SIDE x SIDE cells of 3 arc-seconds at 48 N 8 E, imported
# from a made-up hill. The lakes are small polygons of 12 points scattered
# over it (a GeoPackage, as ogr2ogr writes it from a CSV of WKT); the
# airports rows of the public table's columns, of every type.
#   orvanta-batch condition P.tpr --water lakes.gpkg --flatten airports.csv
#   gdal_rasterize -burn 1 -te ... -ts SIDE SIDE -ot Int16 lakes.gpkg out.tif;
#   gdal_rasterize -burn 2 airports.gpkg out.tif (the airfields' points);
#   orvanta-batch lower5 Q.tpr
# and the first command again over a terrain of 20 x 20 cells at the same
# corner: what it holds beside the raster, reading the same sources, which
# with the raster's size is the bound of its peak.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BENCH_BUILD:-$root/build-bench}"
reps="${REPS:-3}"
side="${SIDE:-12000}"
lakes="${LAKES:-100000}"
airports="${AIRPORTS:-50000}"
parent="${1:-${TMPDIR:-/tmp}}"

for tool in gdal_rasterize gdal_translate ogr2ogr python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "condition: $tool is missing (Debian gdal-bin, python3)" >&2; exit 1; }
done

echo "condition: building in $build" >&2
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target run_timed orvanta >/dev/null
run_timed="$build/bin/run_timed"
batch="$build/orvanta/bin/orvanta-batch"
sample="$build/orvanta/bin/orvanta-sample-dem"
cmake --build "$build/orvanta" --target orvanta-sample-dem >/dev/null

run="$(mktemp -d "$parent/orvanta-condition.XXXXXX")"
trap 'rm -rf "$run"' EXIT
in="$run/inputs"
work="$run/work"
mkdir -p "$in" "$work" "$run/tmp"
export TEMP="$run/tmp" TMP="$run/tmp"

degrees="$(python3 -c "print($side * 3 / 3600)")"
minutes="$(python3 -c "print($side * 3 / 60)")"
east="$(python3 -c "print(8 + $degrees)")"
south="$(python3 -c "print(48 - $degrees)")"
echo "condition: writing the inputs in $in" >&2
"$sample" "$in"
gdal_translate -q -outsize "$side" "$side" -r bilinear -a_ullr 8 48 "$east" "$south" -co TILED=YES \
  -co COMPRESS=DEFLATE "$in/hill.tif" "$in/terrain.tif"
"$batch" import "$in/terrain.tif" "$in/P.tpr" --lat 48 --lon 8 --width "$minutes" --height "$minutes" --cell 3 --quiet
# The same corner, 20 x 20 cells: what the command holds beside the raster
# when it reads the same sources.
"$batch" import "$in/terrain.tif" "$in/S.tpr" --lat 48 --lon 8 --width 1 --height 1 --cell 3 --quiet
python3 - "$in" "$degrees" "$lakes" "$airports" <<'PY'
import math, random, sys
folder, degrees, lakes, airports = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(7)
with open(f"{folder}/lakes.csv", "w") as out:
    out.write("id,WKT\n")
    for i in range(lakes):
        lon, lat = 8 + rnd.random() * degrees, 48 - rnd.random() * degrees
        r = 0.002 + rnd.random() * 0.006
        pts = []
        for k in range(12):
            a = 2 * math.pi * k / 12
            q = r * (0.7 + 0.3 * rnd.random())
            pts.append(f"{lon + q * math.cos(a) / 0.67:.7f} {lat + q * math.sin(a):.7f}")
        pts.append(pts[0])
        out.write(f'{i},"POLYGON(({",".join(pts)}))"\n')
types = ["large_airport", "medium_airport", "small_airport", "small_airport", "small_airport", "heliport", "closed",
         "seaplane_base"]
with open(f"{folder}/airports.csv", "w") as out:
    out.write('"id","ident","type","name","latitude_deg","longitude_deg","elevation_ft","continent","iso_country",'
              '"iso_region","municipality","scheduled_service","gps_code","iata_code","local_code","home_link",'
              '"wikipedia_link","keywords"\n')
    for i in range(airports):
        lon, lat = 8 + rnd.random() * degrees, 48 - rnd.random() * degrees
        ft = "" if i % 5 == 0 else str(rnd.randint(100, 9000))
        out.write(f'{i},"X{i}","{types[i % len(types)]}","Field {i}",{lat:.6f},{lon:.6f},{ft},"EU","XX","XX-1",'
                  f'"Town","no",,,,,,\n')
PY
ogr2ogr -f GPKG -a_srs EPSG:4326 "$in/lakes.gpkg" "$in/lakes.csv" -nln lakes
# gdal_rasterize takes no open options: the airports' points as a layer of
# their own, the rows condition takes.
ogr2ogr -f GPKG -a_srs EPSG:4326 -oo X_POSSIBLE_NAMES=longitude_deg -oo Y_POSSIBLE_NAMES=latitude_deg \
  -where "type IN ('large_airport', 'medium_airport', 'small_airport')" "$in/airports.gpkg" "$in/airports.csv" \
  -nln airports

results="$run/results.txt"
: >"$results"
timed() { # row side command...
  local row="$1" who="$2"
  shift 2
  sync
  local line
  if ! line="$("$run_timed" "$@")"; then
    echo "condition: $row ($who) failed: $*" >&2
    exit 1
  fi
  echo "$row $who $line" >>"$results"
}

for ((i = 0; i <= reps; i++)); do
  echo "condition: round $i of $reps (round 0 is not counted)" >&2
  rm -rf "${work:?}"/*
  for p in P Q; do
    cp "$in/P.tpr" "$work/$p.tpr"
    cp "$in/P.bmp" "$work/$p.bmp"
  done
  cp "$in/S.tpr" "$in/S.bmp" "$work/"
  timed condition ours "$batch" condition "$work/P.tpr" --water "$in/lakes.gpkg" --flatten "$in/airports.csv" --quiet
  timed condition small "$batch" condition "$work/S.tpr" --water "$in/lakes.gpkg" --flatten "$in/airports.csv" --quiet
  timed rasterize lakes gdal_rasterize -q -burn 1 -te 8 "$south" "$east" 48 -ts "$side" "$side" -ot Int16 \
    -co TILED=YES "$in/lakes.gpkg" "$work/burnt.tif"
  timed rasterize airports gdal_rasterize -q -burn 2 "$in/airports.gpkg" "$work/burnt.tif"
  timed rasterize lower5 "$batch" lower5 "$work/Q.tpr" --quiet
  [ "$i" -eq 0 ] && : >"$results"
done

raster_mib="$(python3 -c "import os; print(os.path.getsize('$in/P.bmp') / 1048576)")"
python3 - "$results" "$raster_mib" "$side" "$lakes" "$airports" <<'PY' | tee "$build/condition.md"
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    row, who, s, mib = line.split()
    rows.setdefault(who, []).append((float(s), float(mib)))
raster = float(sys.argv[2])
med = lambda who: statistics.median(s for s, _ in rows[who])
peak = lambda who: max(m for _, m in rows[who])
ours = med("ours")
theirs = med("lakes") + med("airports") + med("lower5")
print(f"{sys.argv[3]} x {sys.argv[3]} cells, {sys.argv[4]} lakes, {sys.argv[5]} airport rows")
print()
print("| | seconds | peak RSS |")
print("|---|---|---|")
print(f"| orvanta-batch condition | {ours:.2f} | {peak('ours'):.0f} MiB |")
print(f"| the same, 20 x 20 cells | {med('small'):.2f} | {peak('small'):.1f} MiB |")
print(f"| gdal_rasterize (lakes) | {med('lakes'):.2f} | {peak('lakes'):.0f} MiB |")
print(f"| gdal_rasterize (airports) | {med('airports'):.2f} | {peak('airports'):.0f} MiB |")
print(f"| orvanta-batch lower5 | {med('lower5'):.2f} | {peak('lower5'):.0f} MiB |")
print()
print(f"ours / (both burns + lower5): {ours / theirs:.2f} (target: below 1)")
# The target's bound: the raster, and what the same command holds beside it
# reading the same sources (its run over 20 x 20 cells).
bound = raster + peak("small")
print(f"peak {peak('ours'):.1f} MiB against the raster's {raster:.1f} MiB plus the small run's "
      f"{peak('small'):.1f} MiB, {bound:.1f} MiB: {peak('ours') - bound:+.1f} MiB (target: at most 0)")
PY
