#!/usr/bin/env bash
# Screenshots of the start menu and the level at the window sizes and in the
# languages players have, and two players meeting in a room, for looking at
# (CI keeps them as artifacts).
#   scripts/screenshots.sh [OUT_DIR]      (default build/artifacts; needs build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/artifacts}"
game=build/debug/app/zembrolt
mkdir -p "$out"
shot() {  # NAME SCENE SIZE LANGUAGE [FRAMES [MORE OPTIONS...]]
  # The level needs about two seconds for the cat to spawn and its camera to
  # settle behind it; the menu is ready almost at once.
  local data
  data="$(mktemp -d)"
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS=null "$game" --scene "$2" --window-size "$3" \
    --language "$4" --age 30 --frames "${5:-12}" --dt 0.0333 --data-dir "$data" --log-level error --screenshot "$out/$1.png" "${@:6}"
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
# A fresh data folder is a first start: the level shots above show the
# controls card for the keyboard. Here it is for a pad and a touch screen,
# with the drive prompt beside the patio's toy car.
devices="$(mktemp -d)"
printf '1 as pad\n' >"$devices/pad.in"
printf '1 as touch\n' >"$devices/touch.in"
shot level-card-pad Smith1 1280x720 en 60 --input "$devices/pad.in" --spawn-near ToyCarPatio --spawn-offset 0,0,0.8
shot level-card-touch-ar Smith1 1280x720 ar 60 --input "$devices/touch.in" --spawn-near ToyCarPatio --spawn-offset 0,0,0.8
rm -rf "$devices"

# Helpers of the two-player shots below. They set the calling shot's
# locals (port, server, room_game, host_pid, room, join) by bash's dynamic
# scope.
start_room_server() {  # DIR [SERVER OPTIONS...]
  port="$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  build/debug/app/zembrolt-server --bind 127.0.0.1 --port "$port" --admin-port 0 --ws-port 0 "${@:2}" \
    >"$1/server.log" 2>&1 &
  server=$!
  sleep 0.5
  # A game in this server's world, its cat near the garden's spawn point: the
  # joiner behind it, facing it, the host just past it, so the host's cat
  # stands in the joiner's view. (env runs the game in its own process, so
  # $! is the game's pid, which the dropped-player shot stops.)
  room_game=(env SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" ALSOFT_DRIVERS=null build/debug/app/zembrolt
             --realtime --dt 0.0333 --log-level error --no-embedded-server --server "127.0.0.1:$port"
             --age 30 --language en --spawn-near Level/Spawns/Spawn8)
}
# The host in the background until its room is made ($room stays empty if
# none comes within 20 s).
start_host() {  # DIR NICKNAME
  local i
  "${room_game[@]}" --host free --nickname "$2" --spawn-offset 0,0,0.4 --window-size 640x360 --frames 1200 \
    --data-dir "$1/host" --ui-script "$1/host.ui" --dump "$1/host.jsonl" --dump-every 10 >"$1/host.log" 2>&1 &
  host_pid=$!
  room=""
  for i in $(seq 1 200); do
    room="$(grep -o '"room":"[^"]*"' "$1/host.jsonl" 2>/dev/null | head -1 | cut -d'"' -f4 || true)"
    [ -n "$room" ] && break
    sleep 0.1
  done
}
# The joiner's options into the calling shot's array "join"; the script in
# DIR/join.ui takes the picture.
set_join_options() {  # DIR NAME
  join=(--join "$room" --nickname Ben --spawn-offset 0,0,-2.2 --window-size 1280x720 --frames 900
        --data-dir "$1/join" --ui-script "$1/join.ui" --until-script-done --screenshot "$out/$2.png")
}

# Two players in one room on a loopback server: the joiner's view of the
# host's cat, its name tag (an Arabic nickname) and a chat bubble over it.
# Both games have put the first-start controls card away, so it does not
# cover the tags (the dropped-player shot below does the same).
two_players() {  # NAME
  local dir port server room_game host_pid room join
  dir="$(mktemp -d)"
  start_room_server "$dir"
  printf 'setint ChatEnabled 1\nsetint ControlsCardSeen 1\nwaitfor Level/HUD/Chat/Log\nwait 7\nclick Level/HUD/Chat/ChatButton\nkeyboard Hello from the garden! Привет!\nwait 20\n' >"$dir/host.ui"
  printf 'setint ChatEnabled 1\nsetint ControlsCardSeen 1\nexpect3d Hello from the garden\nwait 1\n' >"$dir/join.ui"
  start_host "$dir" "مشمش"
  if [ -n "$room" ]; then
    set_join_options "$dir" "$1"
    "${room_game[@]}" "${join[@]}" >"$dir/join.log" 2>&1 || echo "screenshot $1 failed; see $dir/join.log" >&2
    echo "screenshot: $out/$1.png"
  else
    echo "screenshot $1: the host got no room; see $dir/host.log" >&2
  fi
  kill "$host_pid" "$server" 2>/dev/null || true
  wait "$host_pid" "$server" 2>/dev/null || true
  [ -f "$out/$1.png" ] && rm -rf "$dir"
  return 0
}
two_players level-two-players

# A dropped player: the host freezes (SIGSTOP) with a room server that gives
# a silent peer up after 2 s, so the joiner's view shows the host's cat kept
# in the room, its name tag grey and "... lost connection." in the chat.
dropped_player() {  # NAME
  local dir port server room_game host_pid join_pid room join i
  dir="$(mktemp -d)"
  start_room_server "$dir" --peer-timeout-ms 2000
  printf 'setint ChatEnabled 1\nsetint ControlsCardSeen 1\nwait 30\n' >"$dir/host.ui"
  printf 'setint ChatEnabled 1\nsetint ControlsCardSeen 1\ntimeout 20\nexpect3d Anna\nexpect Level/HUD/Chat/Log/Text lost connection\nwait 1\n' >"$dir/join.ui"
  start_host "$dir" Anna
  if [ -n "$room" ]; then
    set_join_options "$dir" "$1"
    "${room_game[@]}" "${join[@]}" --dump "$dir/join.jsonl" --dump-every 10 >"$dir/join.log" 2>&1 &
    join_pid=$!
    # Frozen once the joiner sees the host's cat; the joiner's script waits
    # for the chat's notice and takes the picture.
    for i in $(seq 1 300); do
      grep -q '"cats":2' "$dir/join.jsonl" 2>/dev/null && break
      sleep 0.1
    done
    sleep 1
    kill -STOP "$host_pid" 2>/dev/null || true
    wait "$join_pid" || echo "screenshot $1 failed; see $dir/join.log" >&2
    echo "screenshot: $out/$1.png"
  else
    echo "screenshot $1: the host got no room; see $dir/host.log" >&2
  fi
  kill -CONT "$host_pid" 2>/dev/null || true
  kill "$host_pid" "$server" 2>/dev/null || true
  wait "$host_pid" "$server" 2>/dev/null || true
  [ -f "$out/$1.png" ] && rm -rf "$dir"
  return 0
}
dropped_player level-dropped-player
