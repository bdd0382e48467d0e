#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   scripts/test.sh            debug build (the everyday command)
#   scripts/test.sh asan       the same tests under AddressSanitizer + UBSan
#   scripts/test.sh release
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
jobs="$(nproc)"

./scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
# Screenshot tests render with Mesa and no display at all.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
ctest --preset "$preset" -j "$jobs" --timeout 600
