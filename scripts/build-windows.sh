#!/usr/bin/env bash
# Builds DERVALON for 64-bit Windows with Debian's mingw-w64 into build-windows/ (or the
# folder given as $1), warnings as errors; further arguments go to CMake.
#   1. installs the cross compiler, Wine and the tools the dependency build needs;
#   2. builds the dependency prefix once (scripts/windows/deps.sh; cached outside the
#      clone under ${DERVALON_WINDOWS_CACHE:-~/.cache/dervalon-windows}, keyed by the
#      source packages' versions);
#   3. configures with cmake/toolchain-mingw-w64.cmake and builds the two programs and
#      the installer (DERVALON-{version}-setup.exe, with Debian's NSIS), then lists them.
# With DERVALON_WINDOWS_TEST=1 it builds everything, tests included, and then runs the
# unit tests and the fault-injection
# suites under Wine (CTest runs each .exe through Wine's 64-bit loader), in a Wine
# prefix of its own that is removed afterwards, and the desktop tests (label "windows":
# the shell, dervalon.exe and the installer on virtual displays). With
# DERVALON_CONFIGURE_ONLY=1 it stops after configuring.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}
shift || true

packages=(
  g++-mingw-w64-x86-64-posix wine wine64
  cmake ninja-build pkg-config dpkg-dev icu-devtools libgtest-dev libgmock-dev rapidjson-dev
  libbrotli-dev libssl-dev publicsuffix python3
  nsis xvfb dbus xdotool
)
source "$(dirname "${BASH_SOURCE[0]}")/lib/install-packages.sh"
install_missing_packages "${packages[@]}"

started=$SECONDS
prefix=$(bash scripts/windows/deps.sh)
echo "Windows dependencies: $prefix ($((SECONDS - started)) s)"

# A Wine prefix of this run's own; Wine's first start in it takes about half a minute.
# Mono and Gecko are not wanted (no .NET or HTML in these programs).
wine_prefix=$(mktemp -d -t dervalon-wine.XXXXXX)
stop_wine() {
  WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$wine_prefix"
}
trap stop_wine EXIT
export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The prefix's pkg-config files (the Brotli decoder) and nothing of the build machine's.
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= \
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVALON_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-w64.cmake" -DDERVALON_WINDOWS_PREFIX="$prefix" \
  "$@" >/dev/null
if [[ ${DERVALON_CONFIGURE_ONLY:-0} == 1 ]]; then exit 0; fi
if [[ ${DERVALON_WINDOWS_TEST:-0} != 1 ]]; then
  cmake --build "$build_dir" -j "${DERVALON_WINDOWS_JOBS:-2}" --target dervalon dervalon-cli installer
  echo "Built:"
  for built in "$build_dir"/dervalon.exe "$build_dir"/dervalon-cli.exe "$build_dir"/DERVALON-*-setup.exe; do
    echo "  $built ($(du -h "$built" | cut -f1))"
  done
  exit 0
fi
cmake --build "$build_dir" -j "${DERVALON_WINDOWS_JOBS:-2}"

echo "== Windows unit tests under Wine"
# One wineserver for the whole run. Left to itself it ends a few seconds after its last
# client, and a test starting in that moment finds its connection reset ("wine client
# error: recvmsg"); a persistent server is ended by stop_wine instead.
/usr/lib/wine/wineserver -p
wineboot -i >/dev/null 2>&1 || true
ctest --test-dir "$build_dir" -L unit --output-on-failure -j "${DERVALON_WINDOWS_JOBS:-2}"
# The fault-injection suites through the file-system seam: each seam call of an import,
# an export and a delete fails or stops the runner in turn, and every crash point of a
# power cut is replayed (about a minute and a half under Wine).
echo "== Windows fault-injection suites under Wine"
ctest --test-dir "$build_dir" -L faults --output-on-failure -j "${DERVALON_WINDOWS_JOBS:-2}"
# The shell, dervalon.exe and the installer, each on a virtual display of its own in
# a Wine prefix of the build folder's own (they take turns).
echo "== Windows desktop tests under Wine"
ctest --test-dir "$build_dir" -L windows --output-on-failure
