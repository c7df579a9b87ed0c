#!/bin/sh
# Builds the unit test programs (the game's, the builder's, the pads'),
# and the resource file they read, with AddressSanitizer and
# UndefinedBehaviorSanitizer in a tree of their own.
# Usage: build_unit_tests.sh SOURCE_DIR BUILD_DIR [C++ compiler]
set -eu
source_dir=$1
build_dir=$2
compiler=${3:-c++}
cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" \
  -DKREL_SANITIZE=ON -DKREL_BUILD_BENCH=OFF -DKREL_FUZZ_WORKS=OFF \
  >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" --parallel "$(nproc)" --target krel_unit_tests krel_tools_tests krel_pad_tests
