#!/bin/bash
# The real game against plain styles of play from a script: for each
# level and each style, krel --computer 2:LEVEL under a private Xvfb, its
# Player 1 flown by keys that xdotool holds, for SECONDS of wall time,
# recorded; then the recording is played back at 16 times the speed and
# the kills it ends on are printed, one row a game. The styles: the
# circler holds right, forwards and fire all the time; the weaver holds a
# random set of the five controls for 300 ms at a time; the sitter holds
# nothing. The computer holds Space after a loss, which brings either ship
# back. JOBS games run at once (each takes a core).
# Usage: arena/real_game.sh [BUILD_DIR] [SECONDS] [JOBS] [LEVELS] [STYLES]
#   e.g. arena/real_game.sh build 180 3 "1 3 5" "circler weaver"
set -euo pipefail

build=${1:-build}
seconds=${2:-180}
jobs=${3:-3}
levels=${4:-"1 2 3 4 5"}
styles=${5:-"circler weaver"}
krel=$(cd "$build" && pwd)/krel
[ -x "$krel" ] || { echo "no $krel: build krel first" >&2; exit 1; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  { echo "needs Xvfb and xdotool" >&2; exit 1; }

work=$(mktemp -d /tmp/krel-real-game.XXXXXX)
cleanup() {
  # Each game's own processes only, by the ids kept for it.
  for f in "$work"/*/pids; do
    [ -f "$f" ] && while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done <"$f"
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Player 1's keys: Left, Right, Up, Down and right Ctrl (keycode 105:
# xdotool's Control_R presses the left one first).
keys=(Left Right Up Down 105)

# Holds the set of keys in mask (bit k: keys[k]), changing only what differs.
hold_mask() {
  local now=$1 was=$2 k
  for k in 0 1 2 3 4; do
    if (((now >> k & 1) != (was >> k & 1))); then
      if ((now >> k & 1)); then
        DISPLAY=$display xdotool keydown "${keys[k]}"
      else
        DISPLAY=$display xdotool keyup "${keys[k]}"
      fi
    fi
  done
}

# Waits, at most limit seconds, for a visible krel window; prints its id.
find_window() {
  local limit=$1 id i
  for ((i = 0; i < limit * 10; i++)); do
    id=$(DISPLAY=$display xdotool search --onlyvisible --class '^krel$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits, at most limit seconds, for pid to end.
wait_gone() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# One game: level, style, seed; its row goes to $dir/row.
play_one() {
  local level=$1 style=$2 seed=$3
  local dir=$work/$level-$style
  mkdir -p "$dir/home"
  printf '[graphics]\ngfx_card = XWIN\n[sound]\ndigi_card = 0\nmidi_card = 0\n' \
    >"$dir/home/.allegrorc"
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$dir/displayfd" \
    >"$dir/xvfb.log" 2>&1 &
  local xvfb=$!
  echo $xvfb >>"$dir/pids"
  local number
  read -r -t 20 number <"$dir/displayfd" || { echo "Xvfb did not start" >&2; return 1; }
  display=":$number"
  (cd "$dir" && DISPLAY=$display HOME=$dir/home exec "$krel" --window --seed "$seed" \
    --computer "2:$level" --record "$dir/game.krec" </dev/null >"$dir/game.log" 2>&1) &
  local game=$!
  echo $game >>"$dir/pids"
  local window
  window=$(find_window 30) || { echo "no window for $level $style" >&2; return 1; }
  DISPLAY=$display xdotool windowfocus --sync "$window"
  local end=$((SECONDS + seconds)) mask=0 next
  RANDOM=$seed
  case $style in
  circler) hold_mask $((2 | 4 | 16)) 0 ;;
  sitter) ;;
  esac
  while ((SECONDS < end)); do
    if [ "$style" = weaver ]; then
      next=$((RANDOM & 31))
      hold_mask $next $mask
      mask=$next
    fi
    sleep 0.3
  done
  # Held until the game ends: a press and release between two of its
  # looks at the keys would go unseen.
  DISPLAY=$display xdotool keydown Escape
  wait_gone $game 30 || { echo "$level $style did not end on Esc" >&2; return 1; }
  DISPLAY=$display xdotool keyup Escape

  (cd "$dir" && DISPLAY=$display HOME=$dir/home exec "$krel" --window --replay "$dir/game.krec" \
    </dev/null >"$dir/replay.log" 2>&1) &
  local replay=$!
  echo $replay >>"$dir/pids"
  window=$(find_window 30) || { echo "no replay window for $level $style" >&2; return 1; }
  DISPLAY=$display xdotool windowfocus --sync "$window" key Up Up Up Up
  wait_gone $replay $((seconds / 8 + 60)) || { echo "$level $style replay did not end" >&2; return 1; }
  local line
  line=$(grep "played to its end" "$dir/replay.log") || { cat "$dir/replay.log" >&2; return 1; }
  # "krel: FILE played to its end at S s: Player 1 A kills, Player 2 B"
  echo "$line" | sed -E "s/.* at ([0-9.]+) s: Player 1 ([0-9]+) kills, Player 2 ([0-9]+).*/| $style | $level | \2 : \3 | \1 |/" \
    >"$dir/row"
  kill "$xvfb"
}

running=0
seed=1
for level in $levels; do
  for style in $styles; do
    play_one "$level" "$style" "$seed" &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
done
wait || true

echo "| Player 1 (fighter, script) | Player 2 (cruiser), level | kills | game seconds |"
echo "|---|---|---|---|"
for level in $levels; do
  for style in $styles; do
    if [ -f "$work/$level-$style/row" ]; then
      cat "$work/$level-$style/row"
    else
      echo "| $style | $level | failed | |"
    fi
  done
done
