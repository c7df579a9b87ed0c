#!/bin/sh
# Runs the fuzzer for a while on a copy of the seed corpus, so that the
# repository's corpus stays as it is; crash files go to ARTIFACTS.
# Usage: run_fuzz.sh FUZZER CORPUS SECONDS ARTIFACTS
set -eu
fuzzer=$1
corpus=$2
seconds=$3
artifacts=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$corpus"/* "$work"/
mkdir -p "$artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts"/ "$work"
