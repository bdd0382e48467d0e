#!/usr/bin/env bash
# Builds the browser version of the game and serves it.
#   scripts/web.sh                 build, then serve on http://127.0.0.1:8080/
#   HOST=0.0.0.0 scripts/web.sh    serve to the local network too (a phone on
#                                  the same Wi-Fi opens http://THIS-MACHINE-IP:8080/)
#   PORT=9000 scripts/web.sh       another port
#   scripts/web.sh build           build only (build/web/page)
#   scripts/web.sh test            build, then the browser tests (headless Chromium; the
#                                  room test also builds the native game and server)
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-serve}"
jobs="${JOBS:-$(nproc)}"

./scripts/setup.sh web
JOBS=$jobs ./scripts/web-deps.sh
export NODE_PATH=/usr/share/nodejs EMCC_SKIP_SANITY_CHECK=1
# ccache, where installed, keeps rebuilds after a small change short.
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset web "${launcher[@]}" > build/web-configure.log 2>&1 || { cat build/web-configure.log; exit 1; }
cmake --build --preset web -j "$jobs"

case "$what" in
  build) echo "page: $(pwd)/build/web/page" ;;
  test)
    mkdir -p build/web-test
    cp tests/web/package.json tests/web/package-lock.json build/web-test/
    (cd build/web-test && npm ci --no-audit --no-fund --loglevel=error)
    node tests/web/browser-test.mjs build/web/page build/artifacts
    # The page and a desktop game in one room: the native game and server
    # come from the debug build (CI has it already).
    [ -f build/debug/CMakeCache.txt ] || cmake --preset debug > build/debug-configure.log 2>&1 ||
      { cat build/debug-configure.log; exit 1; }
    cmake --build --preset debug -j "$jobs" --target zembrolt zembrolt-server
    node tests/web/room-test.mjs build/web/page build/debug/app/zembrolt build/debug/app/zembrolt-server build/artifacts ;;
  serve) exec node tests/web/serve.mjs build/web/page "${PORT:-8080}" "${HOST:-127.0.0.1}" ;;
  *) echo "usage: scripts/web.sh [serve|build|test]" >&2; exit 2 ;;
esac
