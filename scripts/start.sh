#!/usr/bin/env bash
# Installs what is missing, builds the two programs and the vault page (nothing else: no
# tests, no benchmarks) and starts the desktop program. Arguments go to the program
# (for example --vault).
#
# DERVALON_BUILD_DIR names the build folder (default build). With DERVALON_START_DRY_RUN=1
# it installs nothing, lists what the build would run instead of running it, and says
# what it would start; the tests use that.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${DERVALON_BUILD_DIR:-build}
dry_run=${DERVALON_START_DRY_RUN:-0}

say() { echo "start: $*"; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Runs a step quietly; on failure shows what it printed.
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    say "failed: $*" >&2
    exit 1
  fi
}

if [[ $dry_run != 1 ]]; then
  say "checking the system packages (scripts/deps.sh)…"
  bash scripts/deps.sh
fi
say "configuring $build_dir/ and building the vault page…"
quietly cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVALON_WERROR=ON
# What it starts, and nothing more: no tests, no benchmarks.
targets=(dervalon dervalon-cli)
say "building ${targets[*]}…"
if [[ $dry_run == 1 ]]; then
  ninja -C "$build_dir" -t commands "${targets[@]}"
  say "would start $build_dir/dervalon $*"
  exit 0
fi
quietly cmake --build "$build_dir" --target "${targets[@]}"
say "starting $build_dir/dervalon…"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  say "no display found: starting DERVALON under a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$build_dir/dervalon" "$@"
fi
exec "$build_dir/dervalon" "$@"
