#!/usr/bin/env bash
# cpack refuses a sanitized build tree, saying why, and makes no package.
#
#   sanitized_package.sh BUILD_TREE
set -euo pipefail
tree="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-sanitized-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "sanitized_package: $*" >&2; exit 1; }

grep -qx 'ORVANTA_SANITIZE:BOOL=ON' "$tree/CMakeCache.txt" || fail "$tree is not a sanitized tree"
if out="$(cd "$work" && cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$work/out" 2>&1)"; then
  fail "cpack made a package of a sanitized tree"
fi
grep -q 'This build tree is sanitized (ORVANTA_SANITIZE=ON)' <<<"$out" || fail "cpack failed for another reason: $out"
[ -z "$(find "$work" -name '*.deb')" ] || fail "a package was left: $(find "$work" -name '*.deb')"
echo "sanitized_package: cpack refused the sanitized tree"
