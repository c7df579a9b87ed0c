// Seeded random numbers and smooth noise for the art and the sounds, so
// that every build draws and synthesizes exactly the same data.
#ifndef KREL_TOOLS_NOISE_H
#define KREL_TOOLS_NOISE_H

#include <cstdint>

struct RNG {
    uint32_t state;
};

RNG make_rng(uint32_t seed);
uint32_t next_random(RNG *rng);
double random_unit(RNG *rng); // 0 <= r < 1
double random_range(RNG *rng, double lo, double hi);

// Smooth 2-D and 3-D value noise in 0..1, the same for the same seed.
double value_noise(uint32_t seed, double x, double y);
double value_noise3(uint32_t seed, double x, double y, double z);

// Sums of octaves of value noise, in 0..1.
double fractal_noise(uint32_t seed, double x, double y, int octaves);
double fractal_noise3(uint32_t seed, double x, double y, double z, int octaves);

// An ordered-dither threshold in 0..1 for pixel (x, y).
double dither_threshold(int x, int y);

#endif
