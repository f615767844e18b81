#!/usr/bin/env bash
# Shared set-up of ./run and ./test: installs the Debian packages that are
# missing (as root, or through sudo), then configures and builds the build
# trees named on the command line:
#
#   setup.sh [--tests] TREE...
#
#   release   build/release: the optimized build users run (no sanitizers)
#   debug     build/debug: Debug with AddressSanitizer and UBSan
#   --tests   also install what the tests need, and build everything, test
#             programs included, with every compiler warning an error;
#             without it only what the programs need is installed, and only
#             the programs and libraries that the install holds are built
#
# It installs packages and nothing else: no server, no service started or
# enabled, no file under /etc edited. What a test needs of the system (a
# locale, a remote host) the build or the test makes inside the build tree.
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

# What the programs need to build and run, and what the README's recipes
# use beside them: GDAL's own tools, GNU parallel with rsync and the ssh
# client for many areas at once, dpkg-shlibdeps for the package, and the 3D
# view's OpenGL: EGL and Mesa's drivers (llvmpipe where there is no GPU).
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-image-formats-plugins libgl-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libqt6opengl6-dev
  libgdal-dev libdeflate-dev gdal-bin parallel openssh-client rsync
  dpkg-dev
)
# The tests alone: GoogleTest and Google Benchmark, a virtual display, the
# locale definitions that the build compiles a comma-decimal locale from,
# strace, clang-format for the layout of the sources, desktop-file-validate
# and the file-type database built over the install,
# lintian for the package, git and ccache for the test that builds a clean
# clone.
[ "$tests" -eq 0 ] || packages+=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth locales strace clang-format desktop-file-utils lintian git ccache
  shared-mime-info
)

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

for tree in "${trees[@]}"; do
  dir="$here/build/$tree"
  # Each build type's own defaults: only Debug is sanitized.
  case "$tree" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    debug) flags=(-DCMAKE_BUILD_TYPE=Debug) ;;
  esac
  cache="$dir/CMakeCache.txt"
  if [ "$tests" -eq 1 ]; then
    # The tests build the test programs, and a warning fails the build. A
    # tree that ./run configured without them is configured again.
    flags+=(-DORVANTA_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR:BOOL=ON)
    if [ ! -f "$dir/build.ninja" ] || ! grep -qx 'ORVANTA_TESTS:BOOL=ON' "$cache" ||
       ! grep -qx 'CMAKE_COMPILE_WARNING_AS_ERROR:BOOL=ON' "$cache"; then
      echo "setup: configuring build/$tree"
      cmake -S "$here" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
    fi
  elif [ ! -f "$dir/build.ninja" ]; then
    # The programs alone need neither GoogleTest nor the other test tools.
    echo "setup: configuring build/$tree" >&2
    cmake -S "$here" -B "$dir" -G Ninja "${flags[@]}" -DORVANTA_TESTS=OFF >/dev/null
  fi
  if [ "$tests" -eq 1 ]; then
    ninja -C "$dir" -j"$jobs" >&2
    continue
  fi
  # The installed programs alone. A stamp of their last build stands for
  # "up to date" while no file of the source tree is newer (a file changed,
  # added or checked out again is), which is quicker to tell than asking
  # ninja, whose every run first re-checks the globbed test folders.
  built="$dir/.programs-built"
  if [ -f "$built" ] && [ -z "$(find "$here" -path "$here/build" -prune -o -path "$here/build-*" -prune \
        -o -path "$here/.git" -prune -o -newer "$built" -type f -print -quit)" ]; then
    continue
  fi
  echo "setup: building the programs in build/$tree" >&2
  touch "$built.new"
  # Every program and library the install holds (packaging/install.cmake),
  # so that cmake --install and cpack find them all.
  ninja -C "$dir" -j"$jobs" orvanta-programs >&2
  mv "$built.new" "$built"
done
