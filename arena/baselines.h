// Plain pilots to measure the computer pilot against, styles a player
// finds within minutes: a sitter that never moves or fires, a weaver that
// holds random controls for 300 ms at a time, a chaser that turns toward
// where the other ship is, thrusts when facing it and fires when pointing
// at it, a leading chaser that does the same toward where its shots meet
// the other ship, a circler that only holds right, forwards and fire, and
// a kiter that leads its shots and holds a distance, backing away with
// reverse thrust when the other ship comes nearer.
#ifndef KREL_ARENA_BASELINES_H
#define KREL_ARENA_BASELINES_H

#include <cstdint>

enum {
    BASELINE_SITTER,
    BASELINE_WEAVER,
    BASELINE_CHASER,
    BASELINE_LEADING_CHASER,
    BASELINE_CIRCLER,
    BASELINE_KITER
};

void reset_baselines(uint32_t seed);

// The controls the baseline flying player (0 or 1) holds now; distance is
// the kiter's, in pixels.
unsigned char baseline_controls(int baseline, int player, int distance);

#endif
