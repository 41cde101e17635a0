#!/usr/bin/env bash
# Installs the Debian 12 packages DERVALON needs, skipping those that are already there.
#   scripts/deps.sh          what building, running and testing need (the test command)
#   scripts/deps.sh build    only what building and running the two programs need (the
#                            start command)
# With DERVALON_DEPS_LIST=1 it installs nothing and prints the packages it would ask for.
set -euo pipefail
scope=${1:-all}

# Building and running: the compiler and build tools, the libraries, the web sandbox's
# helpers, and a virtual display for a machine without one.
packages=(
  g++ cmake ninja-build pkg-config git
  libssl-dev rapidjson-dev libcurl4-openssl-dev libicu-dev libbrotli-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libpsl-dev
  bubblewrap xdg-dbus-proxy
  xvfb xauth dbus dbus-x11
)
# Testing, checking and packaging.
if [[ $scope != build ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format clang-tidy-16
    xdotool x11-utils imagemagick
    chromium
    openssl gnupg
    help2man dpkg-dev desktop-file-utils appstream lintian gtk-update-icon-cache
  )
fi
# The vault page is built with Node.js and npm; Debian's are taken only when none is
# installed (a Node.js from elsewhere brings its own npm).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

if [[ ${DERVALON_DEPS_LIST:-0} == 1 ]]; then
  echo "${packages[*]}"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/install-packages.sh"
install_missing_packages "${packages[@]}"

# Vite 7 needs Node.js 20.19 or later.
if [[ $(node -p 'const [major, minor] = process.versions.node.split(".").map(Number); major > 20 || (major === 20 && minor >= 19)' 2>/dev/null) != true ]]; then
  echo "warning: the vault page build needs Node.js 20.19 or later; found $(node --version 2>/dev/null || echo none)" >&2
fi
