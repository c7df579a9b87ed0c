#!/bin/bash
# The network benchmark's table: bench/net_link.sh at round trips of 50,
# 150, 300 and 600 ms (jitter 10 % of the delay), without loss and with
# 10 % lost each way, at 60 frames a second and flat out, SECONDS of game
# each, up to PARALLEL runs at once; one Markdown row a run. Root only.
# Usage: bench/net_table.sh [BUILD_DIR] [SECONDS] [PARALLEL]
set -euo pipefail

build=${1:-build}
seconds=${2:-40}
parallel=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d /tmp/krel-net-table.XXXXXX)
trap 'rm -rf "$out"' EXIT

runs=()
for trip in 50 150 300 600; do
  for loss in 0 10; do
    for frame in 16 0; do
      runs+=("$trip $loss $frame")
    done
  done
done

n=0
for run in "${runs[@]}"; do
  read -r trip loss frame <<<"$run"
  delay=$((trip / 2))
  bash "$here/net_link.sh" "$build" "$delay" "$((delay / 10))" "$loss" "$seconds" "$frame" \
    >"$out/$trip-$loss-$frame.txt" 2>&1 &
  n=$((n + 1))
  if [ $((n % parallel)) -eq 0 ]; then wait; fi
done
wait

figure() { awk -v name="$2" '$1 == name { print $'"${3:-2}"' }' "$1"; }
echo "| round trip | loss each way | frames | pace host / joiner | rollbacks a second | rollback mean ms | other ship's lag ms, mean | bytes/s sent / received (host) |"
echo "|---|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
  read -r trip loss frame <<<"$run"
  f="$out/$trip-$loss-$frame.txt"
  rate=$([ "$frame" -gt 0 ] && echo "60/s" || echo "flat out")
  echo "| $trip ms | $loss % | $rate | $(figure "$f" host_pace_after_first_quarter) / $(figure "$f" join_pace_after_first_quarter) | $(figure "$f" host_rollbacks_per_s) | $(figure "$f" rollback_mean_ms) / $(figure "$f" rollback_mean_ms 3) | $(figure "$f" remote_change_lag_mean_ms) / $(figure "$f" remote_change_lag_mean_ms 3) | $(figure "$f" sent_bytes_per_s) / $(figure "$f" received_bytes_per_s) |"
done
