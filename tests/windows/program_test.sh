#!/usr/bin/env bash
# dervalon.exe under Wine, driven from outside by shell_probe.exe as the desktop would:
# the windows' sizes and states, the tray menu, the single-instance handoff, the exit
# codes. Runs inside wine_desktop.sh. Arguments: dervalon.exe, the stalled WebView2
# loader of the tests, shell_probe.exe, the application identifier.
set -uo pipefail
probe_exe=$3
identifier=$4
workspace="DERVALON"
vault="DERVALON • Yerel Kasa"
failures=0
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
# Wine has no WebView2 runtime: the program runs from a folder of its own beside the
# tests' loader, which reports one that never finishes starting.
mkdir "$log/program"
cp "$1" "$log/program/dervalon.exe"
cp "$2" "$log/program/WebView2Loader.dll"
program=$log/program/dervalon.exe

probe() { "$WINE" "$probe_exe" "$identifier" "$@" 2>&1 | tr -d '\r'; }

expect() {  # expect WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

# Starts dervalon.exe in the background with the given arguments; its pid in $running.
start() {
  "$WINE" "$program" "$@" >"$log/out" 2>"$log/err" &
  running=$!
}

# Waits up to 20 s for the program started last to end; its exit code in $ended.
wait_end() {
  for _ in $(seq 400); do
    kill -0 "$running" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$running" 2>/dev/null; then
    kill "$running"
    ended="still running"
  else
    wait "$running"
    ended=$?
  fi
}

still_running() { kill -0 "$running" 2>/dev/null && echo yes || echo no; }

# -- Start-up: the workspace window at its logical size, in front; the tray icon.
start
expect "workspace window opens at 1440x900, shown and in front" "1440 900 1 0 1" \
  "$(probe window "$workspace" 20000)"
expect "tray icon is there" "present" "$(probe icon)"
expect "vault window is not open at start" "absent" "$(probe window "$vault")"

# -- Tray: a left click opens nothing; the menu's second item opens the vault window.
expect "left click opens no menu" "no-menu" "$(probe left-click)"
probe menu 1 >/dev/null
expect "Yerel Kasa opens the vault window at 1180x760" "1180 760 1 0 1" \
  "$(probe window "$vault" 10000)"

# -- Minimum sizes hold against a request for less.
probe resize "$workspace" 100 100 >/dev/null
expect "workspace window stops at 980x680" "980 680" "$(probe window "$workspace" | cut -d' ' -f1,2)"
probe resize "$vault" 100 100 >/dev/null
expect "vault window stops at 860x600" "860 600" "$(probe window "$vault" | cut -d' ' -f1,2)"

# -- A hidden window counts as open: closing the workspace window leaves the program.
probe hide "$vault" >/dev/null
probe close "$workspace" >/dev/null
expect "workspace window closes" "gone" "$(probe gone "$workspace")"
sleep 1
expect "program lives on with only a hidden window" "yes" "$(still_running)"
expect "hidden vault window still exists, hidden" "860 600 0 0 0" "$(probe window "$vault")"
expect "tray icon stays" "present" "$(probe icon)"

# -- Handoff: a second launch (with an option) ends with 0 and the first brings its
# workspace window back, created anew; the hidden vault window stays as it was.
timeout 60 "$WINE" "$program" --workspace >"$log/second.out" 2>&1
expect "second launch ends with 0" "0" "$?"
expect "first instance opens its workspace window again, in front" "1440 900 1 0 1" \
  "$(probe window "$workspace" 10000)"
expect "vault window untouched by the handoff" "860 600 0 0 0" "$(probe window "$vault")"

# -- Minimised, then handed over: restored and in front.
probe minimize "$workspace" >/dev/null
sleep 0.5
expect "workspace window is minimised" "1" "$(probe window "$workspace" | cut -d' ' -f4)"
timeout 60 "$WINE" "$program" >/dev/null 2>&1
expect "second launch ends with 0 again" "0" "$?"
sleep 0.5
expect "workspace window restored and in front" "1 0 1" \
  "$(probe window "$workspace" 10000 | cut -d' ' -f3-5)"

# -- Malformed handoffs are ignored; the real one is taken.
probe close "$workspace" >/dev/null
probe gone "$workspace" >/dev/null
expect "a handoff with another tag is refused" "answer 0" "$(probe copydata 1541 valid)"
expect "a handoff without a NUL is refused" "answer 0" "$(probe copydata 1542 no-nul)"
expect "a handoff with its NUL past 64 KiB is refused" "answer 0" "$(probe copydata 1542 late-nul)"
expect "no workspace window after refused handoffs" "absent" "$(probe window "$workspace")"
expect "a well-formed handoff is taken" "answer 1" "$(probe copydata 1542 valid)"
expect "and opens the workspace window" "1440 900 1 0 1" "$(probe window "$workspace" 10000)"

# -- The task bar restarts: the icon comes back.
expect "icon added again on TaskbarCreated" "dropped present" "$(probe taskbar-restart)"

# -- The tray's hidden vault window comes back through "Yerel Kasa".
probe menu 1 >/dev/null
expect "Yerel Kasa shows the hidden vault window again" "1" \
  "$(probe window "$vault" 10000 | cut -d' ' -f3)"

# -- A second launch with --vault shows the vault window; a mistyped option is named on
# standard error and ignored: the launch hands over as one without it would.
probe hide "$vault" >/dev/null
timeout 60 "$WINE" "$program" --vault >/dev/null 2>&1
expect "a second launch with --vault ends with 0" "0" "$?"
expect "and the running instance shows its vault window" "1" \
  "$(probe window "$vault" 10000 | cut -d' ' -f3)"
probe hide "$vault" >/dev/null
probe minimize "$workspace" >/dev/null
sleep 0.5
timeout 60 "$WINE" "$program" --vualt >/dev/null 2>"$log/err"
expect "a second launch with a mistyped option ends with 0" "0" "$?"
expect "and names it on standard error" "dervalon: bilinmeyen argüman '--vualt' yok sayıldı" \
  "$(tr -d '\r' <"$log/err" | head -n1)"
sleep 0.5
expect "and the running instance brings its workspace window back, in front" "1 0 1" \
  "$(probe window "$workspace" 10000 | cut -d' ' -f3-5)"
expect "and leaves the vault window hidden" "0" "$(probe window "$vault" | cut -d' ' -f3)"
timeout 60 "$WINE" "$program" 'belge|--workspace' --vault >/dev/null 2>&1
expect "a second launch with --vault after a word the handoff would split ends with 0" "0" "$?"
expect "and the running instance shows its vault window" "1" \
  "$(probe window "$vault" 10000 | cut -d' ' -f3)"

# -- Çıkış ends the program with 0 whatever windows are open.
probe menu 2 >/dev/null
wait_end
expect "Çıkış ends the program with 0" "0" "$ended"
expect "no window is left" "absent absent" \
  "$(probe window "$workspace") $(probe window "$vault")"

# -- Closing the only window ends the program with 0.
start
probe window "$workspace" 20000 >/dev/null
probe close "$workspace" >/dev/null
wait_end
expect "closing the last window ends the program with 0" "0" "$ended"

# -- Started with --vault: the vault window, not the workspace window.
start --vault
expect "--vault at start opens the vault window" "1180 760 1 0 1" \
  "$(probe window "$vault" 20000)"
expect "and no workspace window" "absent" "$(probe window "$workspace")"
probe menu 2 >/dev/null
wait_end
expect "Çıkış ends it with 0" "0" "$ended"

# -- Started with an argument it does not know: named on standard error, and the
# workspace window as without it.
start belge.pdf
expect "with an unknown argument at start, the workspace window opens" "1440 900 1 0 1" \
  "$(probe window "$workspace" 20000)"
expect "and the argument is named on standard error" \
  "dervalon: bilinmeyen argüman 'belge.pdf' yok sayıldı" "$(tr -d '\r' <"$log/err" | head -n1)"
probe menu 2 >/dev/null
wait_end
expect "Çıkış ends it with 0" "0" "$ended"

# -- A workspace address that does not parse: no window, exit 101 and the message.
export DERVALON_WEB_URL="not an address"
start
wait_end
unset DERVALON_WEB_URL
expect "a bad workspace address ends start-up with 101" "101" "$ended"
expect "with the start-up failure on standard error" \
  "Failed to setup app: error encountered during setup hook: Çalışma alanı adresi geçersiz: relative URL without a base" \
  "$(tr -d '\r' <"$log/err" | grep -a "Failed to setup app" | head -n1)"

# -- At 150 % (the prefix's LogPixels 144): the same logical sizes in 1.5 times the
# pixels, minimum sizes included. The display is large enough for them.
set_dpi() {
  if [[ $1 == 96 ]]; then
    "$WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
  else
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  fi
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
  start_wine_session
}
trap 'set_dpi 96; rm -rf "$log"' EXIT
set_dpi 144
start
probe window "$workspace" 20000 >/dev/null
expect "at 150 %, the workspace window's client area is 2160x1350 pixels" "2160 1350 144" \
  "$(probe pixels "$workspace")"
probe resize "$workspace" 100 100 >/dev/null
expect "at 150 %, it stops at 1470x1020 pixels" "1470 1020 144" "$(probe pixels "$workspace")"
probe menu 1 >/dev/null
probe window "$vault" 10000 >/dev/null
expect "at 150 %, the vault window's client area is 1770x1140 pixels" "1770 1140 144" \
  "$(probe pixels "$vault")"
probe menu 2 >/dev/null
wait_end
expect "Çıkış at 150 % ends the program with 0" "0" "$ended"
set_dpi 96

# -- --version, --help and a contradictory command line answer without starting
# anything; an unknown option before --help changes nothing.
expect "--version names the product" "dervalon (DERVALON) 1.1.4" \
  "$(timeout 60 "$WINE" "$program" --version 2>/dev/null | tr -d '\r' | head -n1)"
expect "--help prints the usage" "Kullanım: dervalon [--workspace | --vault | --quit]" \
  "$(timeout 60 "$WINE" "$program" --help 2>/dev/null | tr -d '\r' | head -n1)"
timeout 60 "$WINE" "$program" --bogus --help >"$log/out" 2>"$log/err"
expect "an unknown option before --help still ends with 0" "0" "$?"
expect "and --help still prints the usage" "Kullanım: dervalon [--workspace | --vault | --quit]" \
  "$(tr -d '\r' <"$log/out" | head -n1)"
expect "and the option is named on standard error" "dervalon: bilinmeyen argüman '--bogus' yok sayıldı" \
  "$(tr -d '\r' <"$log/err" | head -n1)"
timeout 60 "$WINE" "$program" --vault --workspace >"$log/out" 2>"$log/err"
expect "--vault with --workspace ends with 2" "2" "$?"
expect "and says why, on standard error" \
  "dervalon: --vault ile --workspace birlikte verilemez" \
  "$(tr -d '\r' <"$log/err" | head -n1)"
expect "no window was opened" "absent" "$(probe window "$workspace")"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  echo "--- standard error of the last run:"
  cat "$log/err"
  exit 1
fi
echo "all checks passed"
