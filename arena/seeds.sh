#!/bin/bash
# One pilot's matches over several seeds: krel_arena plays FOCUS against
# each of the other pilots named, both ways round, once a seed; then, a
# row a pairing, the mean kills a match, the Wilson 95 % interval of the
# fighter's share over all the seeds' kills, how many times as many kills
# FOCUS makes as the other (over all seeds, and on its worst seed), and
# the kills an hour of game time between them. Last, FOCUS's idle share
# and flips a second flying each ship, the mean of its matches there.
# Usage: arena/seeds.sh BUILD_DIR FOCUS "SEEDS" MINUTES [JOBS] PILOT...
#   e.g. arena/seeds.sh build level5 "1 2 3 4 5 6 7 8 9" 10 4 chaser leadchaser
set -euo pipefail

build=${1:?build directory}
focus=${2:?the pilot to follow}
seeds=${3:?seeds}
minutes=${4:?minutes a match}
jobs=${5:-4}
shift 5 || { echo "name the pilots to play $focus against" >&2; exit 1; }
[ $# -gt 0 ] || { echo "name the pilots to play $focus against" >&2; exit 1; }
arena=$build/krel_arena
[ -x "$arena" ] || { echo "no $arena: build krel_arena first" >&2; exit 1; }

out=$(mktemp /tmp/krel-seeds.XXXXXX)
trap 'rm -f "$out"' EXIT
for seed in $seeds; do
  echo "seed $seed" >>"$out"
  for other in "$@"; do
    # Two pilots named: only their two matches, one each way round.
    "$arena" --jobs "$jobs" --minutes "$minutes" --seed "$seed" "$focus" "$other" >>"$out"
  done
done

awk -v focus="$focus" -v minutes="$minutes" '
function wilson(k, n, sign,   p, z, d, c, h) {
  if (n == 0) return sign < 0 ? 0 : 1
  z = 1.96; p = k / n; d = 1 + z * z / n; c = p + z * z / (2 * n)
  h = z * sqrt(p * (1 - p) / n + z * z / (4 * n * n))
  return (c + sign * h) / d
}
function ratio(a, b) { return b == 0 ? "inf" : sprintf("%.1f", a / b) }
/^seed / { seed = $2; next }
$1 == "|" && $6 ~ /^[0-9]+$/ && $4 != "fighter" && $4 != "cruiser" {
  p1 = $2; p2 = $4
  if (p1 != focus && p2 != focus) next
  if (p1 == focus && p2 == focus) next
  key = p1 SUBSEP p2
  if (!(key in k1)) { order[++rows] = key }
  k1[key] += $6; k2[key] += $8; n[key]++
  mine = p1 == focus ? $6 : $8; theirs = p1 == focus ? $8 : $6
  r = theirs == 0 ? 1e9 : mine / theirs
  if (!(key in worst) || r < worst[key]) worst[key] = r
  next
}
$1 == "|" && ($4 == "fighter" || $4 == "cruiser") && $2 == focus {
  ship = $4; idle[ship] += $6; thrust[ship] += $8; turn[ship] += $10
  matches[ship]++
}
END {
  print "| fighter (Player 1) | cruiser (Player 2) | kills a match, mean | fighter share, 95 % interval | " focus " : other | worst seed | kills an hour |"
  print "|---|---|---|---|---|---|---|"
  for (i = 1; i <= rows; i++) {
    key = order[i]; split(key, p, SUBSEP)
    a = k1[key]; b = k2[key]; m = n[key]
    mine = p[1] == focus ? a : b; theirs = p[1] == focus ? b : a
    w = worst[key] >= 1e9 ? "inf" : sprintf("%.1f", worst[key])
    printf "| %s | %s | %.1f : %.1f | %.3f - %.3f | %s | %s | %.0f |\n", p[1], p[2], a / m, b / m,
      wilson(a, a + b, -1), wilson(a, a + b, 1), ratio(mine, theirs), w, (a + b) / (m * minutes / 60)
  }
  print ""
  print "| " focus " flying | idle share | thrust flips/s | turn flips/s |"
  print "|---|---|---|---|"
  for (ship in matches)
    printf "| %s | %.3f | %.2f | %.2f |\n", ship, idle[ship] / matches[ship],
      thrust[ship] / matches[ship], turn[ship] / matches[ship]
}' "$out"
