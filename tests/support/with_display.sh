#!/usr/bin/env bash
# Runs a command on its own virtual X display (Xvfb, one 1920x1080x24 screen, or the
# size in DERVALON_TEST_SCREEN) and its own D-Bus session bus, then stops the display.
#
# Xvfb picks a free display number itself (-displayfd) and writes it once it accepts
# clients, so any number of these can start at the same moment under `ctest -j`.
set -uo pipefail

folder=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${DERVALON_TEST_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT

# Wait up to 60 s for the display number.
for _ in $(seq 1200); do
  [[ -s "$folder/display" ]] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with_display.sh: Xvfb failed to start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ ! -s "$folder/display" ]]; then
  echo "with_display.sh: Xvfb did not report a display" >&2
  exit 1
fi

DISPLAY=":$(head -n1 "$folder/display")" dbus-run-session -- "$@"
status=$?
exit "$status"
