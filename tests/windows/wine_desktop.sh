#!/usr/bin/env bash
# Runs a command in the Wine session of the Windows desktop tests, on the display that
# tests/support/with_display.sh gave it.
#
# The Wine prefix is DERVALON_WINE_DESKTOP_PREFIX, private to the build folder and made
# on first use (about 30 s); the desktop tests of one run share it and take turns
# (CTest's resource lock "wine_desktop"). A command that ends in ".exe" runs through
# Wine's 64-bit loader; scripts find the loader in $WINE. At the end every process of
# the prefix ends (wineserver -k), so each test starts a Wine session of its own.
set -uo pipefail

export WINEPREFIX=${DERVALON_WINE_DESKTOP_PREFIX:?DERVALON_WINE_DESKTOP_PREFIX is not set}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET and no HTML engine: nothing here uses them, and Wine would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver

stop_wine() {
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
}
trap stop_wine EXIT

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w 2>/dev/null
fi

# The session's own processes (wineserver, services, the desktop) outlive the command
# that starts them and keep its open files: started by a probe whose output a test
# reads through a pipe, they would hold that pipe open for as long as the session
# lives. Started here, they hold none of the test's files.
start_wine_session() {
  "$WINE" wineboot </dev/null >/dev/null 2>&1
}
export -f start_wine_session
start_wine_session

if [[ $1 == *.exe ]]; then
  "$WINE" "$@"
else
  "$@"
fi
