#!/usr/bin/env bash
# What the README says to do, on a clean clone of the source tree, after
# `./run batch --version` alone: the sample tools, `cmake --install` into a
# prefix and the installed programs, `cpack` (in the reverse of the README's
# order, since they must work in any), and an install that lacks a piece
# copies nothing. Also: ./run installs what the
# programs need and no test tool, builds an unsanitized tree without the
# tests, and without a display builds first, then says so and stops; no
# package that the set-up names is a server.
#
#   clean_clone.sh SOURCE_DIR BUILD_TREE
#
# The clone holds the tracked files as they stand, uncommitted changes
# included, in a temporary folder of its own. Its build reuses compiled
# objects through ccache: the one the environment names, else one in
# BUILD_TREE.
set -euo pipefail
src="$1"
tree="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-clean-clone-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "clean_clone: $*" >&2; exit 1; }

clone="$work/clone"
git clone -q "$src" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
git -C "$src" diff --binary HEAD >"$work/changes.diff"
[ ! -s "$work/changes.diff" ] || git -C "$clone" apply "$work/changes.diff"

if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR="$tree/clean-clone-ccache"
fi
# Paths inside the temporary folder hash alike from one run to the next.
export CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=true
export ORVANTA_JOBS="${ORVANTA_JOBS:-4}"

version="$(cd "$clone" && ./run batch --version 2>"$work/run.log")" || { cat "$work/run.log" >&2; fail "./run batch --version failed"; }
[ "$version" = "orvanta-batch 1.0.0" ] || fail "./run batch --version printed '$version'"

cache="$clone/build/release/CMakeCache.txt"
for setting in CMAKE_BUILD_TYPE:STRING=Release ORVANTA_SANITIZE:BOOL=OFF ORVANTA_TESTS:BOOL=OFF; do
  grep -qx "$setting" "$cache" || fail "./run configured build/release without $setting"
done
! grep -q 'libasan\|libubsan' <<<"$(readelf -dW "$clone/build/release/bin/orvanta-batch")" ||
  fail "./run built a sanitized orvanta-batch"
# What ./run asked of dpkg: nothing that only the tests use.
run_packages=" $(cat "$clone/build/.packages") "
for p in libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb strace clang-format lintian locales; do
  case "$run_packages" in *" $p "*) fail "./run installs $p, which only the tests use" ;; esac
done
# No package of the set-up, the tests' included, is a server that starts
# once installed: none has a service or socket unit that installs itself
# into a target and waits for no configuration of its own to be written
# (as rsync's daemon waits for /etc/rsyncd.conf).
for p in $run_packages $(cat "$tree/../.packages-tests" 2>/dev/null); do
  for unit in $(dpkg-query -L "$p" 2>/dev/null | grep -E '^(/usr)?/lib/systemd/system/[^/]+\.(service|socket)$' || true); do
    grep -q '^\[Install\]' "$unit" || continue
    grep -Eq '^ConditionPathExists=[^!]' "$unit" && continue
    fail "the set-up installs $p, whose $unit starts a service"
  done
done

# Without a display ./run has built everything, then says so and stops.
status=0
(cd "$clone" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./run >"$work/nodisplay.out" 2>"$work/nodisplay.err") || status=$?
[ "$status" -eq 1 ] || fail "./run without a display exited $status"
grep -q '^orvanta: no display found' "$work/nodisplay.err" || fail "./run without a display said: $(cat "$work/nodisplay.err")"

# The README's steps, as it writes them, with its folders (/tmp, ~/.local)
# replaced by folders of this test.
mkdir "$work/data"
steps="$(grep -E '^    (build/release/bin/orvanta-sample-|cmake --install build/release |\(cd build/release && cpack )' \
           "$src/README.md" | sed -e 's/^    //' -e 's/  *#.*$//' -e "s|/tmp|$work/data|g" -e "s|~/.local|$work/prefix|g")"
for step in sample-tile sample-dem 'cmake --install' cpack; do
  grep -qF -- "$step" <<<"$steps" || fail "the README shows no step with $step"
done
while IFS= read -r step; do
  (cd "$clone" && bash -c "$step" >"$work/step.log" 2>&1) || { cat "$work/step.log" >&2; fail "the README's step failed: $step"; }
done < <(tac <<<"$steps")
[ -s "$work/data/W020N40.DEM" ] && [ -s "$work/data/hill.tif" ] || fail "the sample tools wrote nothing"
deb="$clone/build/release/orvanta_1.0.0_amd64.deb"
[ -f "$deb" ] || fail "cpack made no $deb"
grep -q ' \./usr/bin/orvanta-batch$' <<<"$(dpkg-deb -c "$deb")" || fail "the package holds no orvanta-batch"

# The installed programs, with nothing of the clone on any search path.
prefix="$work/prefix"
run() { (cd "$work/data" && env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" "$@"); }
[ "$(run "$prefix/bin/orvanta-batch" --version)" = "orvanta-batch 1.0.0" ] || fail "the installed orvanta-batch does not run"
run "$prefix/bin/orvanta-batch" gtopo30 W020N40.DEM hill.tpr --lat 39:15N --lon 17:45W --width 30 --height 30 ||
  fail "the installed gtopo30 import failed"
run "$prefix/bin/orvanta-batch" info hill.tpr | grep -qx 'Max Alt. 2000 (6561 ft)' || fail "the installed info differs"
run "$prefix/bin/orvanta-batch" import hill.tif one.tpr --lat 48 --lon 8 --width 60 --height 60 --cell 3 2>/dev/null ||
  fail "the installed import (the elevation module) failed"
lib="$(run ldd "$prefix/bin/orvanta" | awk '$1 == "libzeveruveze.so" { print $3 }')"
[ "$(readlink -f "$lib")" = "$(readlink -f "$prefix/lib/orvanta/libzeveruveze.so")" ] ||
  fail "the installed orvanta finds libzeveruveze.so at '$lib'"
# An install whose build lacks a piece stops before its first copy, naming
# the piece.
mv "$clone/build/release/lib/orvanta/liborvanta-gdal.so" "$work/module.aside"
status=0
cmake --install "$clone/build/release" --prefix "$work/partial" >"$work/partial.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "an install without the elevation module succeeded"
grep -q 'lib/orvanta/liborvanta-gdal.so' "$work/partial.log" || fail "the failed install said: $(cat "$work/partial.log")"
[ -z "$(find "$work/partial" -type f 2>/dev/null)" ] || fail "the failed install copied: $(find "$work/partial" -type f)"
mv "$work/module.aside" "$clone/build/release/lib/orvanta/liborvanta-gdal.so"

echo "clean_clone: the README's steps ran on a clean clone after ./run batch --version"
