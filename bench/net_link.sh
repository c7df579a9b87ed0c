#!/bin/bash
# Two network games between namespaces (tests/net/netlab.sh), each under a
# private Xvfb with the computer flying its ship, over a link of DELAY_MS
# +- JITTER_MS each way that loses LOSS percent each way, for SECONDS of
# game time, each frame FRAME_MS long (0: flat out; through the test-only
# preload tests/net/slow_frames.cpp); then Esc on the joiner, and both
# games' --net-stats figures side by side, with the pace (game time over
# wall time) after the first quarter and the rollbacks a second. Root only.
# Usage: bench/net_link.sh [BUILD_DIR] [DELAY_MS] [JITTER_MS] [LOSS] [SECONDS] [FRAME_MS]
set -euo pipefail

build=${1:-build}
delay=${2:-76}
jitter=${3:-10}
loss=${4:-2}
seconds=${5:-120}
frame_ms=${6:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
krel=$build/krel
[ -x "$krel" ] || { echo "no $krel: build krel first" >&2; exit 1; }

work=$(mktemp -d /tmp/krel-net-bench.XXXXXX)
pids=()
source "$root/bench/lab_games.sh"
trap cleanup EXIT

slow=()
if [ "$frame_ms" -gt 0 ]; then
  slow=("LD_PRELOAD=$build/tests/libkrel_slow_frames.so" "KREL_FRAME_MS=$frame_ms")
fi

sh "$root/tests/net/netlab.sh" up "$work/lab" "kb$$" "$delay" "$jitter" "$loss"
start_x 1
display1=$display
start_x 2
display2=$display
DISPLAY=$display1 HOME=$work/home1 ip netns exec "kb$$n1" env "${slow[@]}" "$krel" --host \
  --computer 1 --net-stats "$work/host.txt" </dev/null >"$work/host.log" 2>&1 &
pids+=($!)
DISPLAY=$display2 HOME=$work/home2 ip netns exec "kb$$n2" env "${slow[@]}" "$krel" --join 10.77.0.1 \
  --computer 2 --net-stats "$work/join.txt" </dev/null >"$work/join.log" 2>&1 &
joiner=$!
pids+=($joiner)

game_ms() { figure "$1" game_ms; }
limit=$((seconds * 2 + 60))
marked=
for ((waited = 0; waited < limit; waited++)); do
  h=$(game_ms "$work/host.txt"); j=$(game_ms "$work/join.txt")
  if [ -z "$marked" ] && [ "${h:-0}" -ge $((seconds * 250)) ] && [ "${j:-0}" -ge $((seconds * 250)) ]; then
    cp "$work/host.txt" "$work/host.first"; cp "$work/join.txt" "$work/join.first"
    marked=yes
  fi
  if [ "${h:-0}" -ge $((seconds * 1000)) ] && [ "${j:-0}" -ge $((seconds * 1000)) ]; then
    break
  fi
  kill -0 "$joiner" 2>/dev/null || break
  sleep 1
done
cp "$work/host.txt" "$work/host.last"; cp "$work/join.txt" "$work/join.last"
window=$(DISPLAY=$display2 xdotool search --class '^krel$' | head -n 1)
DISPLAY=$display2 xdotool windowfocus --sync "$window" key Escape
for ((waited = 0; waited < 50; waited++)); do
  kill -0 "$joiner" 2>/dev/null || break
  sleep 0.2
done

# Game time over wall time from the first quarter on, and rollbacks a
# second over the whole game.
window_figures() {
  for side in host join; do
    if [ -f "$work/$side.first" ]; then
      awk -v g0="$(figure "$work/$side.first" game_ms)" -v w0="$(figure "$work/$side.first" wall_ms)" \
          -v g1="$(figure "$work/$side.last" game_ms)" -v w1="$(figure "$work/$side.last" wall_ms)" \
          -v r="$(figure "$work/$side.last" rollbacks)" \
          'BEGIN { printf "%s %.4f %.1f\n", "'$side'", (g1 - g0) / (w1 - w0), r * 1000 / w1 }'
    fi
  done
}
echo "link: ${delay} +- ${jitter} ms each way, ${loss} % lost each way, frames ${frame_ms} ms"
window_figures | awk '{ printf "%-30s %10s\n%-30s %10s\n", $1 "_pace_after_first_quarter", $2, $1 "_rollbacks_per_s", $3 }' 
echo "host:   $(tr '\n' ' ' <"$work/host.log")"
echo "joiner: $(tr '\n' ' ' <"$work/join.log")"
join -j 1 <(sort "$work/host.txt") <(sort "$work/join.txt") |
  awk 'BEGIN { printf "%-30s %10s %10s\n", "figure", "host", "joiner" }
       { printf "%-30s %10s %10s\n", $1, $2, $3 }'
