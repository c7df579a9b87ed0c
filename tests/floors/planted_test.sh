#!/bin/sh
# The floors check passes on the tree as it is, and fails on a copy with
# one include planted up a floor and on one with a folder off the map.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CHECK="$ROOT/scripts/check_floors.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

sh "$CHECK" "$ROOT/src" >/dev/null

cp -r "$ROOT/src" "$WORK/up"
echo '#include "app/frame.h"' >>"$WORK/up/objects/motion.h"
if sh "$CHECK" "$WORK/up" 2>"$WORK/up.err"; then
    echo "planted upward include passed the check" >&2; exit 1
fi
grep -q 'objects/motion.h:.*app/frame.h' "$WORK/up.err" || { cat "$WORK/up.err" >&2; exit 1; }

cp -r "$ROOT/src" "$WORK/stray"
mkdir "$WORK/stray/misc"
echo '#include "core/clock.h"' >"$WORK/stray/misc/x.h"
if sh "$CHECK" "$WORK/stray" 2>/dev/null; then
    echo "a folder off the map passed the check" >&2; exit 1
fi
echo "floors check: 3 passed, 0 failed"
