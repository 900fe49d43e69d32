#!/usr/bin/env bash
# Builds the release program and opens its window on the simulated library.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
zav_install_run
cmake --preset release >/dev/null
cmake --build --preset release --target zavtestbed
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on: set DISPLAY, or run it as 'xvfb-run ./run.sh'." >&2
  exit 1
fi
exec build/release/bin/zavtestbed "$@"
