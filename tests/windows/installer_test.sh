#!/usr/bin/env bash
# The installer under Wine, silent (/S): a per-user install into
# %LOCALAPPDATA%\Programs\DERVALON of the program and the command-line tool, with its
# Start-menu shortcut and Add/Remove Programs entry; refused while the program runs; an
# uninstaller that removes all of that and leaves the vault. Runs inside wine_desktop.sh. Arguments: the installer, the stalled
# WebView2 loader of the tests, shell_probe.exe, the application identifier, the version.
set -uo pipefail
installer=$1
stalled_loader=$2
probe_exe=$3
identifier=$4
version=$5
failures=0

expect() {  # expect WHAT EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

# A Windows path of this prefix as a Unix path.
unix_path() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_env() { "$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

local_app_data=$(windows_env LOCALAPPDATA)
app_data=$(windows_env APPDATA)
program_folder="$local_app_data\\Programs\\DERVALON"
program_unix=$(unix_path "$program_folder")
shortcut="$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\DERVALON.lnk"
shortcut_unix=$(unix_path "$shortcut")
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
vault_unix=$(unix_path "$app_data\\$identifier\\local-vault")

registry_value() {  # registry_value NAME: the value's data, or nothing
  "$WINE" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# -- Install. The program's file, the uninstaller, the shortcut and the entry.
WINEDEBUG=fixme+shell "$WINE" "$installer" /S 2>"${TMPDIR:-/tmp}/dervalon-installer-$$.log"
expect "silent install ends with 0" "0" "$?"
expect "program installed under %LOCALAPPDATA%\\Programs\\DERVALON" "yes yes" \
  "$([[ -f $program_unix/dervalon.exe ]] && echo yes || echo no) $([[ -f $program_unix/uninstall.exe ]] && echo yes || echo no)"
expect "Start-menu shortcut" "yes" "$([[ -f $shortcut_unix ]] && echo yes || echo no)"
expect "Add/Remove Programs entry names the product" "DERVALON" "$(registry_value DisplayName)"
expect "and its version" "$version" "$(registry_value DisplayVersion)"
expect "and the silent uninstaller" "\"$program_folder\\uninstall.exe\" /S" \
  "$(registry_value QuietUninstallString)"
expect "the command-line tool installed beside the program" "yes" \
  "$([[ -f $program_unix/dervalon-cli.exe ]] && echo yes || echo no)"
expect "and it runs from a console" "dervalon-cli (DERVALON) $version" \
  "$("$WINE" "$program_folder\\dervalon-cli.exe" --version 2>/dev/null | tr -d '\r' | head -n1)"
expect "WebView2's loader installed beside the program" "yes" \
  "$([[ -f $program_unix/WebView2Loader.dll ]] && echo yes || echo no)"
# Wine has no WebView2 runtime: the installed program runs with the tests' loader,
# which reports one that never finishes starting.
cp "$stalled_loader" "$program_unix/WebView2Loader.dll"
# Wine keeps no properties in shortcuts (its property store is a stub that says so); on
# Windows the probe reads the identifier back.
app_id=$("$WINE" "$probe_exe" "$identifier" app-id "$shortcut" 2>/dev/null | tr -d '\r')
if [[ $app_id == none ]] && grep -q "propertystore_SetValue" "${TMPDIR:-/tmp}/dervalon-installer-$$.log"; then
  app_id="$identifier (set; Wine does not keep it)"
  expect "shortcut's AppUserModelID was set" "$app_id" "$app_id"
else
  expect "shortcut's AppUserModelID" "$identifier" "$app_id"
fi
rm -f "${TMPDIR:-/tmp}/dervalon-installer-$$.log"

# -- The installed program runs; while it does, neither installing nor uninstalling
# goes ahead.
"$WINE" "$program_folder\\dervalon.exe" >/dev/null 2>&1 &
running=$!
"$WINE" "$probe_exe" "$identifier" window DERVALON 20000 >/dev/null
expect "installed program shows its window" "1440 900 1" \
  "$("$WINE" "$probe_exe" "$identifier" window DERVALON | tr -d '\r' | cut -d' ' -f1-3)"
"$WINE" "$installer" /S >/dev/null 2>&1
expect "install refused while the program runs" "2" "$?"
"$WINE" "$program_folder\\uninstall.exe" /S >/dev/null 2>&1
sleep 2
expect "uninstall refused while the program runs" "yes" \
  "$([[ -f $program_unix/dervalon.exe ]] && echo yes || echo no)"
"$WINE" "$probe_exe" "$identifier" close DERVALON >/dev/null
for _ in $(seq 200); do kill -0 "$running" 2>/dev/null || break; sleep 0.05; done
wait "$running"
expect "installed program ends with 0 when its window closes" "0" "$?"

# -- Uninstall with a vault in place: the program goes, the vault stays.
mkdir -p "$vault_unix"
printf '[]' >"$vault_unix/index.json"
"$WINE" "$program_folder\\uninstall.exe" /S
expect "silent uninstall starts" "0" "$?"
# The uninstaller runs from a copy of itself in the temporary folder and returns at once.
for _ in $(seq 300); do [[ -e $program_unix ]] || break; sleep 0.1; done
expect "program folder removed" "no" "$([[ -e $program_unix ]] && echo yes || echo no)"
expect "shortcut removed" "no" "$([[ -e $shortcut_unix ]] && echo yes || echo no)"
expect "Add/Remove Programs entry removed" "" "$(registry_value DisplayName)"
expect "vault kept" "[]" "$(cat "$vault_unix/index.json" 2>/dev/null)"
rm -rf "$(unix_path "$app_data\\$identifier")"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
