#!/bin/bash
# What a spectator costs: two network games between namespaces
# (tests/net/netlab.sh) with the computer flying both ships, over a link
# of DELAY_MS each way, and VIEWERS spectators (--watch), each in a
# namespace of its own, joined JOIN_AT seconds into the game; after
# SECONDS of game time Esc on the joiner. Prints each spectator's and the
# joiner's --net-stats bytes a second each way, on the wire with the UDP
# and IP headers: what a spectator receives is what the host sends it.
# Root only.
# Usage: bench/watch_cost.sh [BUILD_DIR] [SECONDS] [VIEWERS] [JOIN_AT] [DELAY_MS]
set -euo pipefail

build=${1:-build}
seconds=${2:-120}
viewers=${3:-2}
join_at=${4:-30}
delay=${5:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
krel=$build/krel
[ -x "$krel" ] || { echo "no $krel: build krel first" >&2; exit 1; }
[ "$viewers" -ge 1 ] && [ "$viewers" -le 8 ] || { echo "1 to 8 viewers" >&2; exit 2; }

work=$(mktemp -d /tmp/krel-watch-bench.XXXXXX)
tag=kw$$
pids=()
source "$root/bench/lab_games.sh"
trap cleanup EXIT

sh "$root/tests/net/netlab.sh" up "$work/lab" "$tag" "$delay" 0 0
start_x 1
DISPLAY=$display HOME=$work/home1 ip netns exec "${tag}n1" "$krel" --host --computer 1 \
  --net-stats "$work/host.txt" </dev/null >"$work/host.log" 2>&1 &
pids+=($!)
start_x 2
joiner_display=$display
DISPLAY=$display HOME=$work/home2 ip netns exec "${tag}n2" "$krel" --join 10.77.0.1 \
  --computer 2 --net-stats "$work/join.txt" </dev/null >"$work/join.log" 2>&1 &
joiner=$!
pids+=($joiner)

limit=$((seconds * 2 + 60))
started=
for ((waited = 0; waited < limit * 5; waited++)); do
  h=$(figure "$work/host.txt" game_ms)
  if [ -z "$started" ] && [ "${h:-0}" -ge $((join_at * 1000)) ]; then
    for ((v = 3; v < 3 + viewers; v++)); do
      sh "$root/tests/net/netlab.sh" stranger "$work/lab" "$v"
      start_x "$v"
      DISPLAY=$display HOME=$work/home$v ip netns exec "${tag}n$v" "$krel" --watch 10.77.0.1 \
        --net-stats "$work/viewer$v.txt" </dev/null >"$work/viewer$v.log" 2>&1 &
      pids+=($!)
    done
    started=yes
  fi
  [ "${h:-0}" -ge $((seconds * 1000)) ] && break
  kill -0 "$joiner" 2>/dev/null || break
  sleep 0.2
done
window=$(DISPLAY=$joiner_display xdotool search --class '^krel$' | head -n 1)
DISPLAY=$joiner_display xdotool windowfocus --sync "$window" key Escape
for ((waited = 0; waited < 50; waited++)); do
  kill -0 "$joiner" 2>/dev/null || break
  sleep 0.2
done
sleep 2

echo "link: $delay ms each way; $viewers spectators joined at $join_at s; $seconds s of game"
printf '%-10s %10s %12s %12s\n' who game_ms sent_B/s received_B/s
for f in "$work"/join.txt "$work"/viewer*.txt; do
  printf '%-10s %10s %12s %12s\n' "$(basename "$f" .txt)" "$(figure "$f" game_ms)" \
    "$(figure "$f" sent_bytes_per_s)" "$(figure "$f" received_bytes_per_s)"
done
for f in "$work"/viewer*.log; do
  echo "$(basename "$f" .log): $(tr '\n' ' ' <"$f")"
done
