#!/usr/bin/env bash
# Makes the Debian package from a build folder that is already built (a Release build in
# CI) and checks it the way a packager and a user would meet it:
#   1. the package's files: desktop-file-validate, appstreamcli validate --no-net, the
#      names, icon and window class agreeing on the identifier, one version everywhere,
#      and the screenshots the metadata names being the ones the page tests wrote;
#   2. lintian, which must report no error;
#   3. an install with apt, after which the installed dervalon shows its window on a
#      virtual display (found by its window class) and dervalon-cli --version answers;
#   4. a removal, after which no file of the package is left.
#
# Usage: scripts/package-check.sh [build folder] [screenshot folder]
#   (defaults: build, and the build folder's ui-screenshots, which the page tests fill)
# Needs root or sudo for apt. The package and the screenshots to publish end up in
# {build folder}/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
screenshots=$(realpath -m "${2:-$build/ui-screenshots}")

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

fail() {
  echo "package-check: $*" >&2
  exit 1
}

work=$(mktemp -d)
installed_here=false
cleanup() {
  if $installed_here; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq dervalon >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt (configure and build first)"

echo "== Package"
rm -f "$build"/package/dervalon_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
debs=("$build"/package/dervalon_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one dervalon_*.deb in $build/package"
deb=${debs[0]}
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb"

echo "== Files"
root="$work/root"
dpkg-deb -x "$deb" "$root"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"

desktop_files=("$root"/usr/share/applications/*.desktop)
[[ ${#desktop_files[@]} -eq 1 && -f ${desktop_files[0]} ]] || fail "expected one desktop entry"
desktop=${desktop_files[0]}
id=$(basename "$desktop" .desktop)
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"

# A key of the main group, [Desktop Entry]; the actions' groups have keys of the same names.
entry() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop"; }
[[ $(entry Icon) == "$id" && $(entry StartupWMClass) == "$id" ]] ||
  fail "Icon and StartupWMClass must be the identifier $id"
[[ $(entry Exec) == dervalon ]] || fail "Exec is '$(entry Exec)'"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
for icon in scalable/apps/$id.svg 16x16/apps/$id.png 48x48/apps/$id.png 128x128/apps/$id.png; do
  [[ -f "$root/usr/share/icons/hicolor/$icon" ]] || fail "missing icon $icon"
done
for file in usr/bin/dervalon usr/bin/dervalon-cli usr/share/man/man1/dervalon.1.gz \
  usr/share/man/man1/dervalon-cli.1.gz usr/share/doc/dervalon/copyright \
  usr/share/doc/dervalon/changelog.gz; do
  [[ -f "$root/$file" ]] || fail "missing $file"
done
# The copyright file carries LICENSE word for word.
license=$(sed -n '/^License: LicenseRef-proprietary$/,/^$/p' "$root/usr/share/doc/dervalon/copyright" |
  sed '1d;/^$/d;s/^ //;s/^\.$//')
[[ "$license" == "$(cat LICENSE)" ]] || fail "the copyright file's licence differs from LICENSE"
# dervalon-cli's manual page is its help text, at this version.
manual=$(zcat "$root/usr/share/man/man1/dervalon-cli.1.gz")
if ! grep -q "^\.TH DERVALON-CLI .*\"DERVALON $version\"" <<<"$manual" ||
  ! grep -q "^vault_import_file$" <<<"$manual"; then
  fail "dervalon-cli's manual page is not its help at $version"
fi

# The screenshots: each image the metadata names is one the page tests wrote, of the
# size the metadata states. They are copied beside the package for publishing.
mkdir -p "$build/package/screenshots"
shots=0
while read -r width height name; do
  shot="$screenshots/$name"
  [[ -f "$shot" ]] || fail "$name is not in $screenshots (the page tests write it: ctest -R ui_playwright)"
  [[ $(identify -format '%w %h' "$shot") == "$width $height" ]] || fail "$name is not ${width}x$height"
  cp "$shot" "$build/package/screenshots/"
  shots=$((shots + 1))
done < <(sed -n 's|.*<image [^>]*width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
((shots > 0)) || fail "the metainfo names no screenshot"
echo "desktop entry, metadata, icons, manual pages, copyright and $shots screenshots: fine"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== Install"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/files"
if dpkg-query -W -f='${Status}' dervalon 2>/dev/null | grep -q "install ok installed"; then
  echo "(dervalon was installed before this check; it is replaced, then removed)"
fi
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install failed"
}
installed_here=true
while read -r file; do
  [[ -e "$file" ]] || fail "$file is not installed"
done <"$work/files"
[[ $(/usr/bin/dervalon-cli --version | head -n1) == "dervalon-cli (DERVALON) $version" ]] ||
  fail "dervalon-cli --version says '$(/usr/bin/dervalon-cli --version | head -n1)'"
[[ $(/usr/bin/dervalon --version | head -n1) == "dervalon (DERVALON) $version" ]] ||
  fail "dervalon --version says '$(/usr/bin/dervalon --version | head -n1)'"
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
if [[ -f $icon_cache ]]; then
  grep -qF "$id" "$icon_cache" || fail "the icon theme's cache was not refreshed with $id"
fi

# The installed program on its own virtual display and session bus, with a private home
# and an empty workspace page. It passes once a window of its class is shown.
home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" DERVALON_WEB_URL=about:blank \
  tests/support/with_display.sh bash -c '
    # $1: the identifier, $2: the folder for the log and the "shown" mark.
    /usr/bin/dervalon >"$2/dervalon.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do
      if xdotool search --onlyvisible --pid "$pid" --class "^$1\$" >/dev/null 2>&1; then
        touch "$2/shown"
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    true' _ "$id" "$work" >"$work/display.log" 2>&1
[[ -f "$work/shown" ]] || {
  cat "$work/display.log" >&2
  cat "$work/dervalon.log" >&2
  fail "the installed dervalon showed no window of class $id within 60 s"
}
echo "installed: dervalon showed its window (class $id); dervalon-cli --version answers $version"

echo "== Remove"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq dervalon >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get remove failed"
}
left=$(while read -r file; do [[ -e "$file" ]] && echo "$file"; done <"$work/files" || true)
[[ -z "$left" ]] || fail "left after removal: $left"
installed_here=false
# The package has no configuration files, so removing it leaves nothing to purge.
status=$(dpkg-query -W -f='${db:Status-Status}' dervalon 2>/dev/null || true)
[[ -z $status || $status == not-installed ]] || fail "dervalon is '$status' after removal"
[[ ! -e /usr/share/doc/dervalon ]] || fail "/usr/share/doc/dervalon is left"
if [[ -f $icon_cache ]] && grep -qF "$id" "$icon_cache"; then
  fail "the icon theme's cache still names $id"
fi
echo "removed: no file of the package is left"
