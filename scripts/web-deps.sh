#!/usr/bin/env bash
# Builds the game's third-party libraries for wasm32 (the browser build) from
# Debian's source packages with Debian's emscripten, into build/web-deps/prefix.
#
#   scripts/web-deps.sh            build what is missing (a no-op when up to date)
#   JOBS=2 scripts/web-deps.sh     limit the parallel jobs (default: nproc)
#   FORCE=1 scripts/web-deps.sh    rebuild everything from the cached sources
#
# Idempotent: the prefix carries a stamp of this script and the source
# versions; when they match nothing is done. Downloaded sources stay in
# build/web-deps/dl. Every version below is the one the native build uses
# (Debian 12); a mirror that lacks that exact source falls back to the same
# package from a later suite (logged, and written to prefix/sources-used.txt).
#
# Emscripten's "ports" (-sUSE_SDL=2 and the like) download from the internet
# and are never used: everything here comes from Debian's archive.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

WORK=${WORK:-$ROOT/build/web-deps}
PREFIX=${PREFIX:-$WORK/prefix}
JOBS=${JOBS:-$(nproc)}
FORCE=${FORCE:-0}
# Same exception model as the game (cmake/toolchain/web.cmake).
CXX_EH=-fexceptions
OPT=-O2

# Source package, version (the native build's), directory name.
SOURCES=(
  "libsdl2 2.26.5+dfsg-1 sdl2"
  "bullet 3.24+dfsg-2 bullet"
  "recastnavigation 1.5.1+git20210215.e75adf8-1 recast"
  "sqlite3 3.40.1-2+deb12u2 sqlite3"
  "pugixml 1.13-0.2 pugixml"
  "imgui 1.86+ds-1 imgui"
  "nlohmann-json3 3.11.2-2 json"
  "fmtlib 9.1.0+ds1-2 fmt"
  "spdlog 1:1.10.0+ds-0.4 spdlog"
  "libstb 0.0~git20220908.8b5f1f3+ds-1 stb"
  "harfbuzz 6.0.0+dfsg-3 harfbuzz"
  "fribidi 1.0.8-2.1 fribidi"
  "enet 1.3.17+ds-2 enet"
  "cli11 2.1.2+ds-1 cli11"
)
FALLBACK_SUITES="trixie sid"

SRC=$WORK/src
DL=$WORK/dl
BUILD=$WORK/build
LOGS=$WORK/logs
TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
SRC_LIST=/etc/apt/sources.list.d/zembrolt-web-src.sources

# Debian's emscripten runs its JS tools with the node on PATH; they need
# Debian's node-acorn and friends from /usr/share/nodejs.
export NODE_PATH=/usr/share/nodejs
export EMCC_SKIP_SANITY_CHECK=1

log() { printf '[web-deps] %s\n' "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.1f", b-a}'; }

stamp_text() {
  sha256sum "$ROOT/scripts/web-deps.sh" | cut -d' ' -f1
  printf '%s\n' "${SOURCES[@]}"
}
if [ "$FORCE" != 1 ] && [ -f "$PREFIX/.stamp" ] && [ "$(stamp_text)" = "$(cat "$PREFIX/.stamp")" ]; then
  log "up to date ($PREFIX)"
  exit 0
fi

command -v em++ >/dev/null || die "em++ missing: run scripts/setup.sh web"
command -v tclsh >/dev/null || die "tclsh missing (the SQLite amalgamation): run scripts/setup.sh web"
mkdir -p "$SRC" "$DL" "$BUILD" "$LOGS"
rm -rf "$PREFIX"; mkdir -p "$PREFIX/lib" "$PREFIX/include"
T_ALL=$(now)

# --------------------------------------------------------- source packages ---
# A deb-src entry for the suites, present only while sources are fetched.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
added_list=0
add_src_list() {
  [ $added_list = 1 ] && return 0
  log "adding the deb-src entry $SRC_LIST"
  {
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates %s\n' "$FALLBACK_SUITES"
    printf 'Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n'
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\n'
    printf 'Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  } | $SUDO tee "$SRC_LIST" > /dev/null
  $SUDO apt-get update -q > "$LOGS/apt-update-src.log" 2>&1 || die "apt-get update (deb-src) failed, see $LOGS/apt-update-src.log"
  added_list=1
}
remove_src_list() {
  if [ $added_list = 1 ]; then
    $SUDO rm -f "$SRC_LIST"
    $SUDO apt-get update -q > /dev/null 2>&1 || true
  fi
}
trap remove_src_list EXIT

# fetch PKG VERSION: the source of PKG at VERSION into $DL/PKG (apt checks
# every file against the signed index); cached. A mirror without that
# version's files gets the newest of the fallback suites instead.
fetch() {
  local pkg=$1 ver=$2 tmp suite
  if [ -f "$DL/$pkg/.complete" ]; then return 0; fi
  add_src_list
  rm -rf "${DL:?}/$pkg"; tmp=$(mktemp -d "$DL/.$pkg.XXXX")
  # apt checks each file it gets against the signed index; a mirror may
  # lack the .dsc alone, so what counts is the upstream tarball.
  (cd "$tmp" && apt-get source -q --download-only "$pkg=$ver") > "$LOGS/fetch-$pkg.log" 2>&1 || true
  if ls "$tmp"/*.orig.tar.* > /dev/null 2>&1; then
    echo "$pkg $ver" > "$tmp/.complete"
  else
    for suite in $FALLBACK_SUITES; do
      rm -rf "${tmp:?}"/*
      (cd "$tmp" && apt-get source -q --download-only "$pkg/$suite") >> "$LOGS/fetch-$pkg.log" 2>&1 || true
      if ls "$tmp"/*.orig.tar.* > /dev/null 2>&1; then
        local got; got=$(basename "$(ls "$tmp"/*.orig.tar.* | head -1)")
        log "warning: $pkg $ver is not on the mirror; using $got from $suite"
        echo "$pkg $got ($suite; $ver missing)" > "$tmp/.complete"
        break
      fi
    done
  fi
  [ -f "$tmp/.complete" ] || die "no source for $pkg, see $LOGS/fetch-$pkg.log"
  mv "$tmp" "$DL/$pkg"
}

# unpack PKG DIR: the upstream tarball, then Debian's quilt patches in order.
unpack() {
  local pkg=$1 dir=$SRC/$2 orig deb p
  rm -rf "$dir"; mkdir -p "$dir"
  orig=$(ls "$DL/$pkg"/*.orig.tar.* | grep -v -- '-www\.' | head -1)
  tar xf "$orig" -C "$dir" --strip-components=1
  deb=$(ls "$DL/$pkg"/*.debian.tar.* 2>/dev/null | head -1 || true)
  if [ -n "$deb" ]; then
    tar xf "$deb" -C "$dir"
    if [ -f "$dir/debian/patches/series" ]; then
      while read -r p _; do
        case "$p" in ''|'#'*) continue ;; esac
        patch -d "$dir" -p1 -s --forward < "$dir/debian/patches/$p" > /dev/null 2>&1 \
          || log "warning: $pkg patch $p did not apply"
      done < "$dir/debian/patches/series"
    fi
  fi
}

t0=$(now)
: > "$PREFIX/sources-used.txt"
for entry in "${SOURCES[@]}"; do
  read -r pkg ver dir <<< "$entry"
  fetch "$pkg" "$ver"
  unpack "$pkg" "$dir"
  cat "$DL/$pkg/.complete" >> "$PREFIX/sources-used.txt"
done
remove_src_list; added_list=0; trap - EXIT
log "sources ready in $(since "$t0")s"

# ------------------------------------------------------------------ builds ---
# compile_lib LIB DIR COMPILER FLAGS FILE...: each FILE (relative to DIR)
# compiled in parallel, then one archive lib/libLIB.a. The libraries are
# compiled straight from their sources with the settings their build systems
# would pick for Emscripten: on two cores each CMake configure (dozens of emcc
# link checks) took longer than the library's compile.
compile_lib() {
  local lib=$1 dir=$2 cc=$3 flags=$4; shift 4
  local b=$BUILD/$lib t
  t=$(now)
  rm -rf "$b"; mkdir -p "$b"
  ( cd "$dir" && printf '%s\n' "$@" | FLAGS="$flags" CC="$cc" xargs -P "$JOBS" -I{} sh -c \
      '$CC $FLAGS -c "$1" -o "$0/$(echo "$1" | tr / _).o"' "$b" {} ) > "$LOGS/$lib-build.log" 2>&1 \
    || die "$lib failed, see $LOGS/$lib-build.log"
  emar rcs "$PREFIX/lib/lib$lib.a" "$b"/*.o
  log "$lib built in $(since "$t")s"
}
# headers DEST SRCDIR PATTERN...: copy the matching headers, keeping their paths.
headers() {
  local dest=$PREFIX/include/$1 dir=$2; shift 2
  mkdir -p "$dest"
  ( cd "$dir" && for p in "$@"; do find . -path "./$p" -type f; done ) | while read -r h; do
    install -D -m644 "$dir/$h" "$dest/$h"
  done
}
CXXFLAGS_DEP="$OPT -DNDEBUG $CXX_EH"

# SDL2 with its own Emscripten backend and the configuration SDL ships for it
# (include/SDL_config_emscripten.h, picked by SDL_config.h).
SDL_DIRS="src src/atomic src/audio src/audio/disk src/audio/dummy src/audio/emscripten src/cpuinfo src/dynapi
  src/events src/file src/filesystem/emscripten src/haptic src/haptic/dummy src/hidapi src/joystick
  src/joystick/emscripten src/joystick/virtual src/libm src/loadso/dlopen src/locale src/locale/emscripten
  src/misc src/misc/emscripten src/power src/power/emscripten src/render src/render/opengles2
  src/render/software src/sensor src/sensor/dummy src/stdlib src/thread src/thread/generic src/timer
  src/timer/unix src/video src/video/emscripten src/video/yuv2rgb src/video/dummy"
# shellcheck disable=SC2046,SC2086
compile_lib SDL2 "$SRC/sdl2" emcc "$OPT -DNDEBUG -Iinclude -Isrc" $(cd "$SRC/sdl2" && for d in $SDL_DIRS; do ls "$d"/*.c; done)
install -D -m644 -t "$PREFIX/include/SDL2" "$SRC"/sdl2/include/*.h

# Bullet, single precision like Debian's: collision, dynamics and linear
# math, each from the one-file build Bullet ships (src/bt*All.cpp: one
# translation unit per library instead of some 200 files parsing the same
# headers), in one archive.
compile_lib Bullet "$SRC/bullet/src" em++ "$CXXFLAGS_DEP -I." \
  btBulletCollisionAll.cpp btBulletDynamicsAll.cpp btLinearMathAll.cpp
install -D -m644 -t "$PREFIX/include/bullet" "$SRC"/bullet/src/btBulletCollisionCommon.h "$SRC"/bullet/src/btBulletDynamicsCommon.h
headers bullet "$SRC/bullet/src" 'BulletCollision/*.h' 'BulletDynamics/*.h' 'LinearMath/*.h'

# Recast, Detour, DetourCrowd and DetourTileCache in one archive; headers
# where Debian puts them.
rc=$SRC/recast
# shellcheck disable=SC2046
compile_lib Recast "$rc" em++ "$CXXFLAGS_DEP -I$rc/Recast/Include -I$rc/Detour/Include -I$rc/DetourCrowd/Include
  -I$rc/DetourTileCache/Include" $(cd "$rc" && ls Recast/Source/*.cpp Detour/Source/*.cpp DetourCrowd/Source/*.cpp \
  DetourTileCache/Source/*.cpp)
mkdir -p "$PREFIX/include/recastnavigation"
find "$rc" -path '*/Include/*.h' -not -path '*/RecastDemo/*' -not -path '*/DebugUtils/*' \
  -exec install -m644 {} "$PREFIX/include/recastnavigation/" \;

compile_lib pugixml "$SRC/pugixml/src" em++ "$CXXFLAGS_DEP" pugixml.cpp
install -m644 "$SRC"/pugixml/src/pugixml.hpp "$SRC"/pugixml/src/pugiconfig.hpp "$PREFIX/include/"
headers . "$SRC/json/include" 'nlohmann/*'
compile_lib fmt "$SRC/fmt" em++ "$CXXFLAGS_DEP -Iinclude" src/format.cc src/os.cc
headers . "$SRC/fmt/include" 'fmt/*.h'
# Debian drops spdlog's bundled fmt: it uses the fmt above, like the native build.
compile_lib spdlog "$SRC/spdlog" em++ "$CXXFLAGS_DEP -Iinclude -I$PREFIX/include -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL" \
  src/spdlog.cpp src/stdout_sinks.cpp src/color_sinks.cpp src/file_sinks.cpp src/async.cpp src/cfg.cpp
headers . "$SRC/spdlog/include" 'spdlog/*'
rm -rf "$PREFIX/include/spdlog/fmt/bundled"

# ENet links (the network layer's client and the in-process server are part
# of the same game code) although a browser has no UDP: single-player runs
# through the network layer's offline mode and opens no socket. The defines
# are what ENet's own configure finds in Emscripten's C library.
compile_lib enet "$SRC/enet" emcc "$OPT -DNDEBUG -Iinclude -DHAS_FCNTL=1 -DHAS_GETADDRINFO=1 -DHAS_GETHOSTBYNAME_R=1
  -DHAS_GETNAMEINFO=1 -DHAS_INET_NTOP=1 -DHAS_INET_PTON=1 -DHAS_MSGHDR_FLAGS=1 -DHAS_POLL=1 -DHAS_SOCKLEN_T=1" \
  callbacks.c compress.c host.c list.c packet.c peer.c protocol.c unix.c
install -D -m644 -t "$PREFIX/include/enet" "$SRC"/enet/include/enet/*.h

# CLI11: headers only (the game's command line, which the page passes too).
install -d "$PREFIX/include/CLI"
cp -r "$SRC"/cli11/include/CLI/. "$PREFIX/include/CLI/"

# SQLite: the amalgamation is generated natively (tclsh), then compiled with
# emcc. Single-threaded: the browser build has no threads.
t=$(now)
rm -rf "$BUILD/sqlite3"; mkdir -p "$BUILD/sqlite3"
( cd "$BUILD/sqlite3" && "$SRC/sqlite3/configure" --disable-tcl > "$LOGS/sqlite3-configure.log" 2>&1 \
  && make -j "$JOBS" sqlite3.c sqlite3.h > "$LOGS/sqlite3-amalgamation.log" 2>&1 ) \
  || die "sqlite3 amalgamation failed, see $LOGS/sqlite3-*.log"
emcc $OPT -c "$BUILD/sqlite3/sqlite3.c" -o "$BUILD/sqlite3/sqlite3.o" \
  -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_DQS=0 \
  > "$LOGS/sqlite3-build.log" 2>&1 || die "sqlite3 compile failed, see $LOGS/sqlite3-build.log"
emar rcs "$PREFIX/lib/libsqlite3.a" "$BUILD/sqlite3/sqlite3.o"
install -m644 "$BUILD/sqlite3/sqlite3.h" "$PREFIX/include/"
log "sqlite3 built in $(since "$t")s"

# stb: Debian's own Makefile (from its patches): one library with the
# implementations, headers in include/stb.
t=$(now)
make -C "$SRC/stb" -j "$JOBS" CC=emcc AR=emar MULTIARCH=wasm32-emscripten PREFIX="$PREFIX" INCLUDEDIR=include/stb LIBDIR=lib \
  CFLAGS="$OPT -fwrapv -Wno-error=implicit-function-declaration" libstb.a stb.pc > "$LOGS/stb-build.log" 2>&1 \
  || die "stb build failed, see $LOGS/stb-build.log"
make -C "$SRC/stb" install-static install-header MULTIARCH=wasm32-emscripten PREFIX="$PREFIX" \
  INCLUDEDIR=include/stb LIBDIR=lib CC=emcc AR=emar >> "$LOGS/stb-build.log" 2>&1 || die "stb install failed"
log "stb built in $(since "$t")s"

# HarfBuzz: its single-file build (src/harfbuzz.cc), no optional backends.
t=$(now)
rm -rf "$BUILD/harfbuzz"; mkdir -p "$BUILD/harfbuzz"
em++ -std=c++17 $OPT -fno-exceptions -fno-rtti -DHB_NO_MT -DNDEBUG -c "$SRC/harfbuzz/src/harfbuzz.cc" \
  -o "$BUILD/harfbuzz/harfbuzz.o" > "$LOGS/harfbuzz-build.log" 2>&1 || die "harfbuzz failed, see $LOGS/harfbuzz-build.log"
emar rcs "$PREFIX/lib/libharfbuzz.a" "$BUILD/harfbuzz/harfbuzz.o"
mkdir -p "$PREFIX/include/harfbuzz"
for h in "$SRC"/harfbuzz/src/hb.h "$SRC"/harfbuzz/src/hb-*.h; do
  case "$(basename "$h")" in hb-*-impl.h|hb-ot-*-table.h) ;; *) install -m644 "$h" "$PREFIX/include/harfbuzz/" ;; esac
done
log "harfbuzz built in $(since "$t")s"

# FriBidi: the library's C files; its generated tables ship in the tarball.
t=$(now)
rm -rf "$BUILD/fribidi"; mkdir -p "$BUILD/fribidi"
fb=$SRC/fribidi
if [ ! -f "$fb/lib/fribidi-config.h" ]; then
  sed -e 's/@FRIBIDI_VERSION@/1.0.8/; s/@FRIBIDI_MAJOR_VERSION@/1/; s/@FRIBIDI_MINOR_VERSION@/0/; s/@FRIBIDI_MICRO_VERSION@/8/' \
      -e 's/@FRIBIDI_INTERFACE_VERSION@/4/; s/@SIZEOF_INT@/4/; s/@FRIBIDI_MSVC_BUILD_PLACEHOLDER@//' \
      -e 's/@PACKAGE@/fribidi/; s/@PACKAGE_NAME@/GNU FriBidi/; s/@PACKAGE_BUGREPORT@//; s/@configure_input@//' \
      "$fb/lib/fribidi-config.h.in" > "$BUILD/fribidi/fribidi-config.h"
else
  cp "$fb/lib/fribidi-config.h" "$BUILD/fribidi/"
fi
# What configure would find in Emscripten's C library.
printf '#define HAVE_%s 1\n' STDLIB_H STRING_H STRINGS_H MEMSET MEMMOVE STRDUP STDINT_H INTTYPES_H STRINGIZE \
  > "$BUILD/fribidi/config.h"
for c in "$fb"/lib/*.c; do
  emcc $OPT -DHAVE_CONFIG_H=1 -DFRIBIDI_BUILD -I"$BUILD/fribidi" -I"$fb/lib" -c "$c" -o "$BUILD/fribidi/$(basename "$c" .c).o" \
    >> "$LOGS/fribidi-build.log" 2>&1 || die "fribidi failed on $(basename "$c"), see $LOGS/fribidi-build.log"
done
emar rcs "$PREFIX/lib/libfribidi.a" "$BUILD"/fribidi/*.o
mkdir -p "$PREFIX/include/fribidi"
install -m644 "$fb"/lib/fribidi*.h "$BUILD/fribidi/fribidi-config.h" "$PREFIX/include/fribidi/"
log "fribidi built in $(since "$t")s"

# Dear ImGui 1.86: libimgui-dev has only a native library, so the sources come
# from the source package; the same defines as Debian's Makefile (stb's
# truetype and rect_pack from libstb), backends SDL2 + OpenGL ES 3.
t=$(now)
rm -rf "$BUILD/imgui"; mkdir -p "$BUILD/imgui"
printf '%s\n' imgui imgui_draw imgui_tables imgui_widgets imgui_demo misc/cpp/imgui_stdlib \
    backends/imgui_impl_sdl backends/imgui_impl_opengl3 | xargs -P "$JOBS" -I{} sh -c '
  em++ -std=c++20 '"$OPT"' $3 -I"$0" -I"$1/include" -I"$1/include/SDL2" -DIMGUI_IMPL_OPENGL_ES3 \
    -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "-DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>" \
    -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "-DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>" \
    -c "$0/{}.cpp" -o "$2/$(basename {}).o"' "$SRC/imgui" "$PREFIX" "$BUILD/imgui" "$CXX_EH" \
  > "$LOGS/imgui-build.log" 2>&1 || die "imgui failed, see $LOGS/imgui-build.log"
emar rcs "$PREFIX/lib/libimgui.a" "$BUILD"/imgui/*.o
install -D -m644 -t "$PREFIX/include/imgui" "$SRC"/imgui/*.h "$SRC/imgui/misc/cpp/imgui_stdlib.h"
install -D -m644 -t "$PREFIX/include/imgui/backends" "$SRC/imgui/backends/imgui_impl_sdl.h" \
  "$SRC/imgui/backends/imgui_impl_opengl3.h" "$SRC/imgui/backends/imgui_impl_opengl3_loader.h"
log "imgui built in $(since "$t")s"

stamp_text > "$PREFIX/.stamp"
log "done in $(since "$T_ALL")s; libraries:"
ls "$PREFIX/lib"/*.a | xargs -n1 basename | tr '\n' ' ' >&2; echo >&2
