#!/usr/bin/env bash
# Starts dervalon.exe under Wine, where no WebView2 runtime exists, on the display
# that tests/support/with_display.sh gives it, and checks the missing-runtime path:
# the message box appears (found by its title and closed with Enter), then the
# program ends with exit code 101 and a line on standard error naming WebView2.
# Usage: missing_runtime_test.sh DERVALON_EXE
set -uo pipefail
exe=$1
folder=$(mktemp -d)
export WINEPREFIX=$folder/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$folder/home
mkdir -p "$HOME"
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT

/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
/usr/lib/wine/wine64 "$exe" 2>"$folder/stderr" &
program_pid=$!

# The box's title; up to 120 s, since Wine's first start in a prefix is slow.
box=
for _ in $(seq 600); do
  box=$(xdotool search --name "DERVALON başlatılamadı" 2>/dev/null | head -n1)
  [[ -n $box ]] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.2
done
failed=0
if [[ -z $box ]]; then
  echo "FAIL: no message box titled \"DERVALON başlatılamadı\"" >&2
  failed=1
else
  xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null ||
    xdotool key --window "$box" Return
fi

# The program ends by itself once the box is closed.
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "FAIL: the program did not end after the message box" >&2
  exit 1
fi
wait "$program_pid"
status=$?
program_pid=
echo "exit code: $status; standard error:"
cat "$folder/stderr"
if [[ $status -ne 101 ]]; then
  echo "FAIL: exit code $status, not 101" >&2
  failed=1
fi
if ! grep -q "WebView2" "$folder/stderr"; then
  echo "FAIL: standard error does not name WebView2" >&2
  failed=1
fi
exit "$failed"
