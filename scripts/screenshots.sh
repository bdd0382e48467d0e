#!/usr/bin/env bash
# Screenshots of the start menu and the level at the window sizes and in the
# languages players have, for looking at (CI keeps them as artifacts).
#   scripts/screenshots.sh [OUT_DIR]      (default build/artifacts; needs build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/artifacts}"
game=build/debug/app/zembrolt
mkdir -p "$out"
shot() {  # NAME SCENE SIZE LANGUAGE [FRAMES]
  # The level needs about two seconds for the cat to spawn and its camera to
  # settle behind it; the menu is ready almost at once.
  local data
  data="$(mktemp -d)"
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS=null "$game" --scene "$2" --window-size "$3" \
    --language "$4" --age 30 --frames "${5:-12}" --dt 0.0333 --data-dir "$data" --log-level error --screenshot "$out/$1.png"
  rm -rf "$data"
  echo "screenshot: $out/$1.png"
}
for size in 800x600 1920x1080 720x1280; do
  shot "menu-$size" Menu "$size" en
  shot "level-$size" Smith1 "$size" en 60
done
for lang in de ru ar; do
  shot "menu-$lang" Menu 1280x720 "$lang"
  shot "level-$lang" Smith1 1280x720 "$lang" 60
done
