#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: apt-get
# skips what is already there. Runs as root, or through sudo when not root.
#   scripts/setup.sh          the desktop build and its tests
#   scripts/setup.sh web      also the browser build: emscripten, tclsh (the
#                             SQLite amalgamation), Chromium and Node for its tests
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libgl1-mesa-dri libgles-dev libepoxy-dev libstb-dev libimgui-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core
  libbullet-dev librecast-dev libopenal-dev libenet-dev libwebsockets-dev libsqlite3-dev libcurl4-openssl-dev
  libpugixml-dev libvorbis-dev libssl-dev libhiredis-dev redis-server nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth mesa-utils
  clang libclang-rt-14-dev
)

if [ "${1:-}" = web ]; then
  PACKAGES+=(emscripten tcl patch xz-utils chromium)
  # Node and npm: Debian's, unless a Node (which brings its own npm) is there.
  command -v node > /dev/null || PACKAGES+=(nodejs)
  command -v npm > /dev/null || PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
