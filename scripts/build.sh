#!/usr/bin/env bash
# Configures and builds DERVALON into build/ (or the folder given as $1), with warnings
# as errors; further arguments go to CMake. With DERVALON_CONFIGURE_ONLY=1 it only
# configures (which writes compile_commands.json and builds the vault page).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVALON_WERROR=ON "$@" >/dev/null
if [[ ${DERVALON_CONFIGURE_ONLY:-0} == 1 ]]; then exit 0; fi
cmake --build "$build_dir"
