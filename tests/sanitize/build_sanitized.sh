#!/bin/sh
# Builds the named targets with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own, the benchmark off;
# the unit test programs and the soak's game each have one.
# Usage: build_sanitized.sh SOURCE_DIR BUILD_DIR C++_COMPILER [-DNAME=VALUE...] TARGET...
set -eu
source_dir=$1
build_dir=$2
compiler=$3
shift 3
options=
while [ $# -gt 0 ] && [ "${1#-D}" != "$1" ]; do
  options="$options $1"
  shift
done
# $options unquoted: each option a word of its own.
cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" \
  -DKREL_SANITIZE=ON -DKREL_BUILD_BENCH=OFF $options \
  >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
