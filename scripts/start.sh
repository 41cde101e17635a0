#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds the two programs
# and the vault page (nothing else: no tests, no benchmarks) and starts the desktop
# program. Arguments go to the program (for example --vault).
#
# The build folder is configured once; later starts only build what changed (Ninja runs
# CMake again by itself when a build file changed). The build shows its progress.
#
# DERVALON_BUILD_DIR names the build folder (default build). With DERVALON_START_DRY_RUN=1
# it installs nothing and lists the packages it would install and the commands the build
# would run, and says what it would start; the tests use that.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${DERVALON_BUILD_DIR:-build}
dry_run=${DERVALON_START_DRY_RUN:-0}

say() { echo "start: $*"; }
log=$(mktemp)
cleanup() { rm -f "$log"; }
trap cleanup EXIT
# Ctrl+C or a kill still runs the clean-up, which ends the virtual display it started.
trap 'exit 130' INT
trap 'exit 143' TERM

if [[ $dry_run == 1 ]]; then
  say "would install what is missing of: $(DERVALON_DEPS_LIST=1 bash scripts/deps.sh build)"
else
  say "checking the system packages for building and running (scripts/deps.sh build)…"
  bash scripts/deps.sh build
fi

if [[ ! -f $build_dir/build.ninja ]]; then
  say "configuring $build_dir/ and building the vault page (about a minute the first time)…"
  if ! cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDERVALON_WERROR=ON -DDERVALON_BUILD_TESTS=OFF -DDERVALON_BUILD_BENCH=OFF >"$log" 2>&1; then
    cat "$log" >&2
    say "configuring failed" >&2
    exit 1
  fi
fi

# What it starts, and nothing more: no tests, no benchmarks.
targets=(dervalon dervalon-cli)
say "building ${targets[*]}…"
if [[ $dry_run == 1 ]]; then
  ninja -C "$build_dir" -t commands "${targets[@]}"
  say "would start $build_dir/dervalon $*"
  exit 0
fi
# Ninja's counter, one line every five seconds at most; the whole output on failure.
started=$SECONDS last=-5
set +e
NINJA_STATUS="[%f/%t] " cmake --build "$build_dir" --target "${targets[@]}" 2>&1 |
  tee "$log" | while IFS= read -r line; do
  if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] && ((SECONDS - last >= 5)); then
    last=$SECONDS
    say "built ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps ($((SECONDS - started)) s)"
  fi
done
status=${PIPESTATUS[0]}
set -e
if ((status != 0)); then
  cat "$log" >&2
  say "the build failed" >&2
  exit 1
fi
say "built in $((SECONDS - started)) s"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  say "starting $build_dir/dervalon…"
  exec "$build_dir/dervalon" "$@"
fi

# No display: a virtual one of its own, on a free number that the X server picks.
display_fd=$(mktemp -u)
mkfifo "$display_fd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_fd" 2>/dev/null &
xvfb_pid=$!
read -r number <"$display_fd"
rm -f "$display_fd"
cleanup() {
  rm -f "$log"
  kill "$xvfb_pid" 2>/dev/null || true
}
export DISPLAY=":$number"
say "no display found: starting DERVALON under the virtual display $DISPLAY."
say "  to look at it:  DISPLAY=$DISPLAY import -window root dervalon.png"
say "  (import is ImageMagick's: apt-get install imagemagick)"
say "  to quit it:     $build_dir/dervalon --quit   (or Ctrl+C here)"
set +e
dbus-run-session -- "$build_dir/dervalon" "$@"
status=$?
set -e
exit "$status"
