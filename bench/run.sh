#!/bin/bash
# Runs krel_bench on the real X11 screen of a private Xvfb (and on a
# memory screen in the same run), with a HOME whose .allegrorc asks for a
# window. Arguments go to krel_bench, e.g. --seconds 5 or --scale 2. Then,
# where the tests are built, poll_pads is timed again with one and two
# pads: the tests' stand-in for the kernel's joystick devices, each fed a
# stick that swings from side to side at about 500 events a second.
# Usage: bench/run.sh [BUILD_DIR] [krel_bench options]
set -euo pipefail

build=${1:-build}
[ $# -gt 0 ] && shift
bench=$build/krel_bench
[ -x "$bench" ] || { echo "no $bench: build the krel_bench target first" >&2; exit 1; }

work=$(mktemp -d /tmp/krel-bench.XXXXXX)
xvfb_pid=
feeders=()
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  for pid in "${feeders[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The screen holds the whole window at the scale asked for.
scale=1
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [ "${args[i]}" = --scale ] && scale=${args[i+1]}
done
case $scale in [1-8]) ;; *) echo "--scale wants 1 to 8" >&2; exit 2;; esac

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 $((640 * scale))x$((480 * scale))x24 -nolisten tcp -noreset 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/displayfd" || { echo "Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/home"
printf '[graphics]\ngfx_card = XWIN\n' >"$work/home/.allegrorc"
DISPLAY=:$display_number HOME=$work/home "$bench" "$@"

fake=$build/tests/libkrel_fake_joystick.so
[ -e "$fake" ] || exit 0
for pads in 1 2; do
  pad_env=(LD_PRELOAD="$fake")
  for ((n = 0; n < pads; n++)); do
    pipe=$work/pad$pads-$n
    mkfifo "$pipe"
    pad_env+=(KREL_FAKE_PAD_$n="$pipe")
    # Read and write, so the open waits for no reader. Each line is two
    # js_event records: the stick's first axis full left, then full right.
    (
      exec 4<>"$pipe"
      while :; do
        printf '\0\0\0\0\001\200\002\0\0\0\0\0\377\177\002\0' >&4
        sleep 0.004
      done
    ) &
    feeders+=($!)
  done
  DISPLAY=:$display_number HOME=$work/home env "${pad_env[@]}" "$bench" "$@" --poll-only
  for pid in "${feeders[@]}"; do kill "$pid" 2>/dev/null || true; done
  feeders=()
done
