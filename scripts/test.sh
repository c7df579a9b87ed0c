#!/bin/sh
# Sets up and builds krel if needed, then runs every test. The tests that
# need a display start their own Xvfb.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KREL_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
cd "$BUILD"
ctest --output-on-failure --parallel "$(nproc)" "$@"
