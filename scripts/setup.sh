#!/usr/bin/env bash
# Shared set-up of ./run and ./test: installs the Debian packages that are
# missing (as root, or through sudo), then configures and builds the build
# trees named on the command line:
#
#   setup.sh [--tests] TREE...
#
#   release   build/release: the optimized build users run (no sanitizers)
#   debug     build/debug: Debug with AddressSanitizer and UBSan
#   --tests   build everything, test programs included, and make the
#             comma-decimal locale one test uses; without it only the
#             programs are built
#
# When nothing needs installing or building it returns at once: the package
# check is skipped while dpkg's database is older than the last check, and a
# dry run of ninja tells whether anything is out of date.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${ORVANTA_JOBS:-$(nproc)}"

tests=0
trees=()
for a in "$@"; do
  case "$a" in
    --tests) tests=1 ;;
    release | debug) trees+=("$a") ;;
    *) echo "setup: unknown argument $a" >&2; exit 2 ;;
  esac
done
[ "${#trees[@]}" -gt 0 ] || trees=(release)

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-image-formats-plugins libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth locales strace
  libgdal-dev gdal-bin parallel openssh-client rsync
  dpkg-dev desktop-file-utils
)
# The tests alone: an SSH server on the loopback address stands in for the
# remote hosts of the README's recipe over SSH (Debian starts its own ssh
# service when the package is installed, where services are started), and
# clang-format checks the layout of the sources.
[ "$tests" -eq 0 ] || packages+=(openssh-server clang-format)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: need root (or sudo) to run: $*" >&2
    return 1
  fi
}

mkdir -p "$here/build"
stamp="$here/build/.packages$([ "$tests" -eq 0 ] || echo -tests)"
wanted="${packages[*]}"
if ! { [ -f "$stamp" ] && [ "$stamp" -nt /var/lib/dpkg/status ] && [ "$(cat "$stamp")" = "$wanted" ]; }; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  printf '%s' "$wanted" >"$stamp"
fi

# One test reads and writes numbers under a comma-decimal locale.
if [ "$tests" -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
fi

for tree in "${trees[@]}"; do
  dir="$here/build/$tree"
  if [ ! -f "$dir/build.ninja" ]; then
    case "$tree" in
      release) flags=(-DCMAKE_BUILD_TYPE=Release -DORVANTA_SANITIZE=OFF) ;;
      debug) flags=(-DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON) ;;
    esac
    echo "setup: configuring build/$tree"
    cmake -S "$here" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  fi
  if [ "$tests" -eq 1 ]; then
    ninja -C "$dir" -j"$jobs" >&2
    continue
  fi
  # The programs alone. A stamp of the last build of them stands for "up to
  # date" while no file of the source tree is newer (a file changed, added
  # or checked out again is), which is quicker to tell than asking ninja,
  # whose every run first re-checks the globbed test folders.
  built="$dir/.programs-built"
  if [ -f "$built" ] && [ -z "$(find "$here" -path "$here/build" -prune -o -path "$here/build-*" -prune \
        -o -path "$here/.git" -prune -o -newer "$built" -type f -print -quit)" ]; then
    continue
  fi
  echo "setup: building the programs in build/$tree" >&2
  touch "$built.new"
  ninja -C "$dir" -j"$jobs" orvanta orvanta-batch orvanta-sample-tile >&2
  mv "$built.new" "$built"
done
