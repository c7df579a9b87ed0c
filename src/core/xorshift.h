// One step of Marsaglia's xorshift32: a small generator of our own for
// whatever must not touch the game's rand() (the pilots, the arena's
// baselines) or must repeat exactly (the builder's art and sounds).
#ifndef KREL_XORSHIFT_H
#define KREL_XORSHIFT_H

#include <cstdint>

inline uint32_t xorshift32(uint32_t *state)
{
    // Zero would stay zero.
    uint32_t x = *state ? *state : 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

#endif
