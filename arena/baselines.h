// Plain pilots to measure the computer pilot against: a sitter that
// never moves or fires, a weaver that holds random controls for 300 ms
// at a time, and a chaser that turns toward where the other ship is,
// thrusts when facing it and fires when pointing at it.
#ifndef KREL_ARENA_BASELINES_H
#define KREL_ARENA_BASELINES_H

#include <cstdint>

enum { BASELINE_SITTER, BASELINE_WEAVER, BASELINE_CHASER };

void reset_baselines(uint32_t seed);

// The controls the baseline flying player (0 or 1) holds now.
unsigned char baseline_controls(int baseline, int player);

#endif
