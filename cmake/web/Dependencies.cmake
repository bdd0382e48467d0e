# The browser build's libraries: what scripts/web-deps.sh built from Debian's
# sources into ZEMBROLT_WEB_PREFIX, plus emscripten's own OpenAL (over Web
# Audio), WebGL 2 and fetch. The targets carry the names the native build's
# find modules and pkg-config give, so the layers link the same way.
set(_p "${ZEMBROLT_WEB_PREFIX}")
if(NOT EXISTS "${_p}/.stamp")
  message(FATAL_ERROR "No wasm libraries in ${_p}: run scripts/web-deps.sh first")
endif()

# Single-threaded: the page's main thread runs everything.
add_library(Threads::Threads INTERFACE IMPORTED)

# _zb_lib(TARGET INCLUDE_DIRS LIBS...): a prebuilt static library.
function(_zb_lib target includes)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${includes})
  set(libs)
  foreach(l IN LISTS ARGN)
    list(APPEND libs "${_p}/lib/lib${l}.a")
  endforeach()
  target_link_libraries(${target} INTERFACE ${libs})
endfunction()

_zb_lib(nlohmann_json::nlohmann_json "${_p}/include")
_zb_lib(pugixml::pugixml "${_p}/include" pugixml)
_zb_lib(fmt::fmt "${_p}/include" fmt)
_zb_lib(spdlog::spdlog "${_p}/include" spdlog fmt)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)
_zb_lib(SDL2::SDL2 "${_p}/include/SDL2" SDL2)
_zb_lib(SQLite::SQLite3 "${_p}/include" sqlite3)
_zb_lib(Zembrolt::Bullet "${_p}/include/bullet" Bullet)
_zb_lib(Zembrolt::Recast "${_p}/include/recastnavigation" Recast)
_zb_lib(PkgConfig::ENET "${_p}/include" enet)
_zb_lib(PkgConfig::STB "${_p}/include/stb" stb)
_zb_lib(PkgConfig::IMGUI "${_p}/include/imgui" imgui)
_zb_lib(PkgConfig::HARFBUZZ "${_p}/include/harfbuzz" harfbuzz)
_zb_lib(PkgConfig::FRIBIDI "${_p}/include/fribidi" fribidi)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${_p}/include")

# Emscripten's libraries: OpenAL over Web Audio, WebGL 2 (GLES 3.0), fetch.
add_library(OpenAL::OpenAL INTERFACE IMPORTED)
target_link_options(OpenAL::OpenAL INTERFACE -lopenal)
add_library(Zembrolt::GL INTERFACE IMPORTED)
target_link_options(Zembrolt::GL INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -lGL)
add_library(Zembrolt::Http INTERFACE IMPORTED)
target_link_options(Zembrolt::Http INTERFACE -sFETCH=1)
