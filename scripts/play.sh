#!/usr/bin/env bash
# Sets up the machine, builds the game and starts it. Extra arguments go to
# the game (see docs/cli.md), e.g. scripts/play.sh --scene Smith1 --mode time
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

game=build/release/app/zembrolt
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "play: no display found; running in a virtual one (nothing will be visible)." >&2
    exec xvfb-run -a -s "-screen 0 1280x720x24" "$game" "$@"
  fi
fi
exec "$game" "$@"
