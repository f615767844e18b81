#!/bin/sh
# Runs a test program on a virtual display of its own: Xvfb on the first
# free display (-displayfd picks it and says which), Qt's X11 platform, and
# Mesa's software renderer (llvmpipe), so OpenGL draws the same on every
# machine. The server goes when the program ends, whatever its end.
set -u
dir="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-xvfb-XXXXXX")" || exit 1
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1600x1200x24 3>"$dir/display" 2>"$dir/log" &
pid=$!
# The server writes its display's number once it takes connections.
read -r display <"$dir/display" || display=""
if [ -z "$display" ]; then
  echo "with_xvfb: Xvfb did not start: $(cat "$dir/log")" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe "$@"
status=$?
exit "$status"
