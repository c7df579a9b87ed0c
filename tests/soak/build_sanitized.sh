#!/bin/sh
# Builds the game and its resource file with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of its own, tests and benchmark off.
# Usage: build_sanitized.sh SOURCE_DIR BUILD_DIR [C++ compiler]
set -eu
source_dir=$1
build_dir=$2
compiler=${3:-c++}
cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" \
  -DKREL_SANITIZE=ON \
  -DKREL_BUILD_TESTS=OFF -DKREL_BUILD_BENCH=OFF >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" --parallel "$(nproc)" --target krel krel_data
