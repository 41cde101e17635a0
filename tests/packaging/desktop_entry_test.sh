#!/usr/bin/env bash
# Checks the desktop entry as the build writes it: desktop-file-validate accepts it, and it
# offers the actions that open the windows and quit without a tray ("Yerel Kasa" runs
# `dervalon --vault`, "Çalışma Alanı" runs `dervalon --workspace`, "Çıkış" runs
# `dervalon --quit`).
# Usage: desktop_entry_test.sh DESKTOP_FILE
set -euo pipefail
desktop=$1
fail() {
  echo "desktop entry: $*" >&2
  exit 1
}
[[ -f $desktop ]] || fail "missing $desktop"
desktop-file-validate "$desktop"

# The value of `key` in the group `group`.
value() { sed -n "/^\\[$1\\]/,/^\\[/s/^$2=//p" "$desktop"; }

[[ $(value "Desktop Entry" Exec) == dervalon ]] || fail "Exec is '$(value "Desktop Entry" Exec)'"
[[ $(value "Desktop Entry" Actions) == "vault;workspace;quit;" ]] ||
  fail "Actions is '$(value "Desktop Entry" Actions)'"
for row in "vault|Yerel Kasa|dervalon --vault" "workspace|Çalışma Alanı|dervalon --workspace" \
  "quit|Çıkış|dervalon --quit"; do
  IFS='|' read -r action name exec <<<"$row"
  [[ $(value "Desktop Action $action" Name) == "$name" ]] ||
    fail "action $action is named '$(value "Desktop Action $action" Name)'"
  [[ $(value "Desktop Action $action" Exec) == "$exec" ]] ||
    fail "action $action runs '$(value "Desktop Action $action" Exec)'"
done
echo "desktop entry: valid, with the actions vault, workspace and quit"
