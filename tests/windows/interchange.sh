#!/usr/bin/env bash
# A vault written by dervalon-cli.exe under Wine is listed and exported by the Linux
# dervalon-cli to the same bytes, and the other way round.
#
#   tests/windows/interchange.sh LINUX_CLI WINDOWS_CLI_EXE
#
# Each side works in folders of its own (a temporary XDG_DATA_HOME on Linux, the roaming
# application-data folder of a private Wine prefix); the vault folder is copied across as
# it is. Exits 0 when every check holds, and names the first one that failed otherwise.
set -euo pipefail
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
wine=/usr/lib/wine/wine64
# The application identifier names both programs' data folders; the Linux build's
# generated identity header holds it.
identity_header=$(dirname "$linux_cli")/generated/dervalon/identity.hpp
identifier=$(sed -n 's/.*identifier = "\([^"]*\)".*/\1/p' "$identity_header")
[[ -n $identifier ]] || { echo "interchange: no identifier in $identity_header" >&2; exit 1; }

work=$(mktemp -d -t dervalon-interchange.XXXXXX)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/xdg

fail() {
  echo "interchange: $*" >&2
  exit 1
}
linux() { "$linux_cli" "$1"; }
windows() { "$wine" "$windows_cli" "$1"; }
windows_path() { echo "Z:${1//\//\\}"; }
json_string() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
first_id() { python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])'; }

mkdir -p "$work/in" "$work/out-linux" "$work/out-windows" "$XDG_DATA_HOME"
# A document with every byte value, line ends of both kinds and a non-ASCII name.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 300 + b"a\r\nb\n\x1a")' \
  >"$work/in/belge-çğış.bin"
passphrase="doğru at pil zımba"

windows list </dev/null >/dev/null # creates the Wine prefix
appdata=$(winepath -u "$("$wine" cmd.exe /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
[[ -d $appdata ]] || fail "no roaming application-data folder in the Wine prefix"
windows_vault=$appdata/$identifier/local-vault
linux_vault=$XDG_DATA_HOME/$identifier/local-vault

# Windows writes, Linux reads.
source_file=$work/in/belge-çğış.bin
record=$(printf '{"path":%s,"passphrase":%s}' "$(json_string "$(windows_path "$source_file")")" \
  "$(json_string "$passphrase")" | windows vault_import_file) || fail "import under Wine: $record"
windows_list=$(windows vault_list </dev/null | tr -d '\r')
mkdir -p "$(dirname "$linux_vault")"
rm -rf "$linux_vault"
cp -a "$windows_vault" "$linux_vault"
linux_list=$(linux vault_list </dev/null)
[[ $linux_list == "$windows_list" ]] || fail "lists differ: Windows $windows_list, Linux $linux_list"
id=$(first_id <<<"$linux_list")
printf '{"id":"%s","passphrase":%s,"destinationDir":%s}' "$id" "$(json_string "$passphrase")" \
  "$(json_string "$work/out-linux")" | linux vault_export_file >/dev/null || fail "export on Linux"
cmp "$source_file" "$work/out-linux/belge-çğış.bin" || fail "Linux exported other bytes"

# Linux writes, Windows reads: a second document into the same vault.
cp "$source_file" "$work/in/ikinci.bin"
printf '{"path":%s,"passphrase":%s}' "$(json_string "$work/in/ikinci.bin")" \
  "$(json_string "$passphrase")" | linux vault_import_file >/dev/null || fail "import on Linux"
linux_list=$(linux vault_list </dev/null)
rm -rf "$windows_vault"
cp -a "$linux_vault" "$windows_vault"
windows_list=$(windows vault_list </dev/null | tr -d '\r')
[[ $linux_list == "$windows_list" ]] || fail "lists differ: Linux $linux_list, Windows $windows_list"
for id in $(python3 -c 'import json,sys; print(" ".join(r["id"] for r in json.load(sys.stdin)))' <<<"$windows_list"); do
  printf '{"id":"%s","passphrase":%s,"destinationDir":%s,"overwrite":true}' "$id" \
    "$(json_string "$passphrase")" "$(json_string "$(windows_path "$work/out-windows")")" |
    windows vault_export_file >/dev/null || fail "export under Wine of $id"
done
cmp "$source_file" "$work/out-windows/belge-çğış.bin" || fail "Wine exported other bytes"
cmp "$source_file" "$work/out-windows/ikinci.bin" || fail "Wine exported other bytes (second)"
echo "interchange: both ways hold"
