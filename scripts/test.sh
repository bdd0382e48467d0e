#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   scripts/test.sh            debug build (the everyday command)
#   scripts/test.sh asan       the same tests under AddressSanitizer + UBSan
#   scripts/test.sh release
# With CI=true in the environment the build uses -Werror (ZEMBROLT_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
jobs="$(nproc)"

./scripts/setup.sh
# CI builds treat warnings as errors and compile a few files per unit (a
# clean build in about half the time); set either way, so a local run
# after a CI-like one does not keep the cached choice.
werror=OFF
batched=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; batched=ON; fi
cmake --preset "$preset" -DZEMBROLT_WERROR="$werror" -DZEMBROLT_BATCHED="$batched"
cmake --build --preset "$preset" -j "$jobs"
# Screenshot tests render with Mesa and no display at all.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
# The end-to-end tests run real processes against wall-clock waits; on a
# loaded two-core CI machine one may miss its margin. CI gives a failed test
# two more tries and prints every failure, so a real fault still fails three
# times in a row and a timing miss stays visible in the log.
retry=()
if [ "${CI:-}" = "true" ]; then retry=(--repeat until-pass:3); fi
ctest --preset "$preset" -j "$jobs" --timeout 600 "${retry[@]}"
