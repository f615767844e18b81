#!/usr/bin/env bash
# The installed desktop entry and the project file type: the entry
# validates, takes a file (%f) and names the type that the installed
# shared-mime-info entry gives *.tpr, so that the desktop's databases, built
# over the install, open a project with Orvanta.
#
#   desktop_entry.sh BUILD_TREE
set -euo pipefail
tree="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-desktop-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "desktop_entry: $*" >&2; exit 1; }

cmake --install "$tree" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/orvanta.desktop"
types="$prefix/share/mime/packages/orvanta.xml"
[ -f "$entry" ] || fail "the install lacks share/applications/orvanta.desktop"
[ -f "$types" ] || fail "the install lacks share/mime/packages/orvanta.xml"

desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=orvanta %f' "$entry" || fail "the desktop entry takes no file: $(grep ^Exec= "$entry")"
grep -qx 'MimeType=application/x-orvanta-project;' "$entry" ||
  fail "the desktop entry names no project type: $(grep ^MimeType= "$entry" || echo none)"

# The type's entry as shared-mime-info reads it: the cache built from it
# knows *.tpr as the project type. An entry it cannot read is only
# reported (the status stays 0), so whatever it says fails the test; the
# folder is on its search path, or it says that instead.
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 ||
  { cat "$work/mime.log" >&2; fail "update-mime-database failed"; }
[ ! -s "$work/mime.log" ] || { cat "$work/mime.log" >&2; fail "update-mime-database complained of orvanta.xml"; }
grep -q '^[0-9]*:application/x-orvanta-project:\*\.tpr$' "$prefix/share/mime/globs2" ||
  fail "the type cache gives *.tpr no project type: $(cat "$prefix/share/mime/globs2")"
grep -qx 'application/x-orvanta-project' "$prefix/share/mime/types" || fail "the type cache lacks the project type"

# The applications cache over the entry: the project type opens Orvanta.
update-desktop-database "$prefix/share/applications" || fail "update-desktop-database failed"
grep -qx 'application/x-orvanta-project=orvanta.desktop;' "$prefix/share/applications/mimeinfo.cache" ||
  fail "the project type does not open orvanta.desktop: $(cat "$prefix/share/applications/mimeinfo.cache")"
echo "desktop_entry: the desktop entry opens *.tpr as application/x-orvanta-project"
