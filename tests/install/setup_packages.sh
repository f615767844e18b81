#!/usr/bin/env bash
# What the set-up of ./run and ./test says and does about packages: it names
# the packages it installs, exactly those that are missing, and asks apt-get
# for them and for nothing else; ./run's set-up asks for no test tool. dpkg,
# apt-get and the build tools are stand-ins that log what they are asked.
#
#   setup_packages.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-setup-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "setup_packages: $*" >&2; exit 1; }

mkdir -p "$work/bin"
# dpkg-query -W -f=... PACKAGE: installed unless it is named in MISSING.
cat >"$work/bin/dpkg-query" <<'TOOL'
#!/bin/sh
for p; do :; done
case " $MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
TOOL
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ninja"
chmod +x "$work/bin"/*

# A source tree of the set-up alone, so that nothing real is configured.
setup() {
  rm -rf "$work/tree" "$work/apt.log"
  mkdir -p "$work/tree/scripts" "$work/tree/build/release" "$work/tree/build/debug"
  cp "$src/scripts/setup.sh" "$work/tree/scripts/"
  (cd "$work/tree" && env PATH="$work/bin:$PATH" MISSING="$MISSING" scripts/setup.sh "$@" >"$work/out" 2>&1) ||
    { cat "$work/out" >&2; fail "setup.sh $* failed"; }
}

# ./test's set-up: one package of the programs and one of the tests missing.
MISSING="rsync lintian"
setup --tests debug release
grep -qx 'setup: installing rsync lintian' "$work/out" || fail "setup.sh --tests said: $(cat "$work/out")"
grep -q '^update' "$work/apt.log" || fail "no apt-get update before the install"
installs="$(grep -v '^update' "$work/apt.log")"
[ "$installs" = "install -y -qq rsync lintian" ] || fail "setup.sh --tests asked apt-get: $installs"

# ./run's: the missing test tool is not its concern.
setup release
grep -qx 'setup: installing rsync' "$work/out" || fail "setup.sh said: $(cat "$work/out")"
installs="$(grep -v '^update' "$work/apt.log")"
[ "$installs" = "install -y -qq rsync" ] || fail "setup.sh asked apt-get: $installs"

# Nothing missing: nothing said, apt-get not run.
MISSING=""
setup --tests release
! grep -q installing "$work/out" || fail "setup.sh with nothing missing said: $(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "setup.sh with nothing missing ran apt-get $(cat "$work/apt.log")"
echo "setup_packages: the set-up names what it installs"
