#!/usr/bin/env bash
# Installs what is missing, builds DERVALON and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting DERVALON under a virtual display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- build/dervalon "$@"
fi
exec build/dervalon "$@"
