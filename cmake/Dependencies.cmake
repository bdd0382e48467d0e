# Every third-party library comes from Debian's packages (scripts/setup.sh).
# The browser build has its own list (cmake/web/Dependencies.cmake).
if(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/web/Dependencies.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(nlohmann_json 3 CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(OpenGL REQUIRED)
find_package(OpenAL REQUIRED)
find_package(Bullet REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(spdlog CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
# WebSocket transport of the room server and the native client.
pkg_check_modules(LWS REQUIRED IMPORTED_TARGET libwebsockets)
# The room directory that several server nodes share (Redis).
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# The sound synthesiser encodes the shipped clips as Ogg Vorbis.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)

# The renderer's GL (epoxy's loader) and the HTTP client's transport.
add_library(Zembrolt::GL INTERFACE IMPORTED)
target_link_libraries(Zembrolt::GL INTERFACE PkgConfig::EPOXY OpenGL::GL)
add_library(Zembrolt::Http INTERFACE IMPORTED)
target_link_libraries(Zembrolt::Http INTERFACE CURL::libcurl)

# Bullet's CMake module gives variables, not a target.
if(NOT TARGET Zembrolt::Bullet)
  add_library(Zembrolt::Bullet INTERFACE IMPORTED)
  target_include_directories(Zembrolt::Bullet SYSTEM INTERFACE ${BULLET_INCLUDE_DIRS})
  target_link_libraries(Zembrolt::Bullet INTERFACE ${BULLET_LIBRARIES})
endif()

# Recast/Detour ship no CMake or pkg-config files on Debian.
find_path(RECAST_INCLUDE_DIR recastnavigation/Recast.h REQUIRED)
foreach(lib Recast Detour DetourCrowd DetourTileCache)
  find_library(RECAST_${lib}_LIB ${lib} REQUIRED)
endforeach()
if(NOT TARGET Zembrolt::Recast)
  add_library(Zembrolt::Recast INTERFACE IMPORTED)
  target_include_directories(Zembrolt::Recast SYSTEM INTERFACE ${RECAST_INCLUDE_DIR}/recastnavigation)
  target_link_libraries(Zembrolt::Recast INTERFACE
    ${RECAST_DetourCrowd_LIB} ${RECAST_DetourTileCache_LIB} ${RECAST_Detour_LIB} ${RECAST_Recast_LIB})
endif()

# Dear ImGui 1.86: libimgui.a already holds the SDL2 and OpenGL3 backends.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

include(GoogleTest)
