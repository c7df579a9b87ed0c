#!/bin/sh
# Sets up and builds krel if needed, then starts the game.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/setup.sh"
exec "${KREL_BUILD_DIR:-$ROOT/build}/krel"
