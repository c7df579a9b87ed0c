#!/bin/bash
# Runs krel_bench on the real X11 screen of a private Xvfb (and on a
# memory screen in the same run), with a HOME whose .allegrorc asks for a
# window. Arguments go to krel_bench, e.g. --seconds 5 or --scale 2.
# Usage: bench/run.sh [BUILD_DIR] [krel_bench options]
set -euo pipefail

build=${1:-build}
[ $# -gt 0 ] && shift
bench=$build/krel_bench
[ -x "$bench" ] || { echo "no $bench: build the krel_bench target first" >&2; exit 1; }

work=$(mktemp -d /tmp/krel-bench.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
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
