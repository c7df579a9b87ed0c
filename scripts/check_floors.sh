#!/bin/sh
# Fails when an include in src/ runs from a floor to one above it, or
# from or to a folder that is not a floor. FLOORS is the order of the
# house, lowest first; a folder includes only itself and the floors
# beneath it, so no two modules can include each other round a loop.
# Usage: check_floors.sh [SRC_DIR]
set -eu
SRC=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
FLOORS="core portmap data screen objects control pilot net replay video app"

cd "$SRC"
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- * | awk -v floors="$FLOORS" '
BEGIN { n = split(floors, f, " "); for (i = 1; i <= n; i++) level[f[i]] = i }
{
    split($0, at, ":"); file = at[1]; line = at[2]
    here = file; sub(/\/.*/, "", here)
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    there = target; if (!sub(/\/.*/, "", there)) there = ""
    if (!(here in level)) { print file ": src/" here " is not a floor"; bad = 1; next }
    if (!(there in level)) { print file ":" line ": includes \"" target "\", not on a floor"; bad = 1; next }
    if (level[there] > level[here]) { print file ":" line ": " here " includes " target ", a floor above it"; bad = 1 }
}
END { exit bad }' >&2 || { echo "check_floors: an include runs up the floors" >&2; exit 1; }
echo "check_floors: every include in $SRC runs down the floors"
