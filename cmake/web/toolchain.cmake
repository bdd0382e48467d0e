# The browser build (WebAssembly) with Debian's emscripten, against the
# libraries scripts/web-deps.sh builds into build/web-deps/prefix.
# Used by the "web" preset; scripts/web.sh runs both.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

get_filename_component(_zb_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(ZEMBROLT_WEB_PREFIX "${_zb_root}/build/web-deps/prefix" CACHE PATH "Libraries built for wasm32 by scripts/web-deps.sh")
list(APPEND CMAKE_FIND_ROOT_PATH "${ZEMBROLT_WEB_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${ZEMBROLT_WEB_PREFIX}")
# emcmake would pass a Node flag that this Node refuses; fetch stays off so
# emscripten's own code paths run in Node as they do in a browser.
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/node;--no-experimental-fetch" CACHE STRING "")

# C++20 pieces this libc++ lacks (<coroutine>, float from_chars) come first;
# C++ exceptions as the libraries were built (JS-based: every browser).
# The <coroutine> shim maps onto the experimental names clang 14 warns about.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${_zb_root}/cmake/web/compat -fexceptions -Wno-deprecated-experimental-coroutine")
set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
