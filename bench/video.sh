#!/bin/bash
# The video's encoding speed: an arena match of level 5 against level 3
# (SECONDS of game time, kept with --record), written by krel --video as
# WebM, MP4 and GIF at scales 1 and 2 with no display, RUNS times each;
# one Markdown row a format and scale with the median wall time, game
# seconds per wall second and the file's size.
# Usage: bench/video.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
runs=${3:-3}
for program in krel krel_arena; do
  [ -x "$build/$program" ] || { echo "no $build/$program: build it first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/krel-video-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

minutes=$(awk -v s="$seconds" 'BEGIN { printf "%.5f", s / 60 }')
"$build/krel_arena" --minutes "$minutes" --seed 7 --record "$work" level5 level3 >/dev/null
recording=$work/1-level5-level3.krec

echo "krel --replay R --video OUT --scale N: $seconds s of game time (arena, level5 level3, seed 7)," \
  "median of $runs runs, no display"
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) processors," \
  "load average $(cut -d' ' -f1 /proc/loadavg) at the start"
echo
echo "| scale | format | wall s | game s per wall s | MB |"
echo "|---|---|---|---|---|"
for scale in 1 2; do
  for format in webm mp4 gif; do
    out=$work/video.$format
    times=()
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N)
      env -u DISPLAY "$build/krel" --replay "$recording" --video "$out" --scale "$scale" \
        >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
      end=$(date +%s.%N)
      times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    size=$(stat -c %s "$out")
    awk -v s="$scale" -v f="$format" -v w="$median" -v g="$seconds" -v b="$size" \
      'BEGIN { printf "| %d | %s | %.2f | %.1f | %.1f |\n", s, f, w, g / w, b / 1e6 }'
  done
done
