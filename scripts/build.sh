#!/usr/bin/env bash
# Configures and builds DERVALON into build/ (or the folder given as $1), with warnings
# as errors; further arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVALON_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir"
