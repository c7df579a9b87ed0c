// Random numbers: xorshift32; noise: hashed lattice values, smoothly mixed.
#include "noise.h"

#include <cmath>

#include "core/xorshift.h"

// Two sources of repeatable numbers: a generator whose whole state sits in the caller's RNG, so
// that the order of draws decides the values, and noise that depends on seed and position alone.
// The noise hashes the corners of a unit cell and blends them; fractal noise sums finer and weaker
// layers of it, and the 2-D forms are slices at z = 0. A zero seed is replaced, since xorshift
// never leaves state 0.
RNG make_rng(uint32_t seed)
{
    return RNG{seed ? seed : 0x9e3779b9u};
}

uint32_t next_random(RNG *rng)
{
    return xorshift32(&rng->state);
}

double random_unit(RNG *rng)
{
    return (next_random(rng) >> 8) / 16777216.0;
}

double random_range(RNG *rng, double lo, double hi)
{
    return lo + (hi - lo) * random_unit(rng);
}

static uint32_t hash3(uint32_t seed, int x, int y, int z)
{
    uint32_t h = seed * 0x27d4eb2du;
    h ^= (uint32_t)x * 0x85ebca6bu;
    h = (h << 13) | (h >> 19);
    h ^= (uint32_t)y * 0xc2b2ae35u;
    h = (h << 11) | (h >> 21);
    h ^= (uint32_t)z * 0x165667b1u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

static double lattice(uint32_t seed, int x, int y, int z)
{
    return (hash3(seed, x, y, z) >> 8) / 16777215.0;
}

static double smooth(double t)
{
    return t * t * (3 - 2 * t);
}

static double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

double value_noise3(uint32_t seed, double x, double y, double z)
{
    // Floor rather than a bare cast keeps negative positions right: -0.3 lies in cell -1 with
    // fraction 0.7.
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y), z0 = (int)std::floor(z);
    double tx = smooth(x - x0), ty = smooth(y - y0), tz = smooth(z - z0);
    double c[2];
    for (int k = 0; k < 2; k++) {
        double a = lerp(lattice(seed, x0, y0, z0 + k), lattice(seed, x0 + 1, y0, z0 + k), tx);
        double b =
            lerp(lattice(seed, x0, y0 + 1, z0 + k), lattice(seed, x0 + 1, y0 + 1, z0 + k), tx);
        c[k] = lerp(a, b, ty);
    }
    return lerp(c[0], c[1], tz);
}

double value_noise(uint32_t seed, double x, double y)
{
    return value_noise3(seed, x, y, 0.0);
}

double fractal_noise3(uint32_t seed, double x, double y, double z, int octaves)
{
    double sum = 0, weight = 1, total = 0;
    for (int i = 0; i < octaves; i++) {
        sum += weight * value_noise3(seed + (uint32_t)i * 101u, x, y, z);
        total += weight;
        weight *= 0.5;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
    }
    // Dividing by the sum of the weights, 1.75 for three octaves, keeps the result in 0..1;
    // octaves must be at least 1, or this is 0/0.
    return sum / total;
}

double fractal_noise(uint32_t seed, double x, double y, int octaves)
{
    return fractal_noise3(seed, x, y, 0.0, octaves);
}

double dither_threshold(int x, int y)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The half step keeps thresholds off both ends: they run from 0.03125 to 0.96875.
    return (bayer[y & 3][x & 3] + 0.5) / 16.0;
}
