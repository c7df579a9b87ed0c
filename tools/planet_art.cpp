// Each body is a lit sphere whose surface comes from seeded 3-D noise, so
// continents, bands and craters wrap round it without seams.
#include "planet_art.h"

#include <cmath>
#include <vector>

#include "canvas.h"
#include "noise.h"
#include "sphere.h"

namespace {

// Paints planets, moons and an asteroid into 8-bit bitmaps that start out filled with index 0,
// which stays wherever no body is drawn. Most bodies hand paint_sphere a function that takes a
// surface point and returns a ramp with its shade values, usually by comparing noise with
// thresholds. The asteroid does its own outline and lighting, and the ringed planet adds its rings
// around the sphere. Seeds are fixed, so each call paints the same picture, and the caller owns
// the bitmap.
BITMAP *blank(int w, int h)
{
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    return b;
}

struct CRATER {
    double x, y, z, size;
};

std::vector<CRATER> scatter_craters(uint32_t seed, int count, double min_size, double max_size)
{
    RNG rng = make_rng(seed);
    std::vector<CRATER> craters;
    for (int i = 0; i < count; i++) {
        double z = random_range(&rng, -1, 1), a = random_range(&rng, 0, 2 * M_PI);
        // An even spread of z with an even angle covers the sphere evenly, where an even latitude
        // would crowd the poles. The radius puts the point on the unit sphere: z = 0.6 gives 0.8.
        // The draws are taken as z, angle, size, and another order would move every crater.
        double r = std::sqrt(1 - z * z);
        craters.push_back(
            {r * std::cos(a), r * std::sin(a), z, random_range(&rng, min_size, max_size)});
    }
    return craters;
}

// Darker floors with a lit rim on the side that faces the light.
double crater_relief(const std::vector<CRATER> &craters, double x, double y, double z)
{
    double relief = 0;
    for (const CRATER &c : craters) {
        double dx = x - c.x, dy = y - c.y, dz = z - c.z;
        // Distance as a share of the crater's size: 0.15 from the centre of one of size 0.2 gives
        // 0.75, on the floor, and 0.19 gives 0.95, on the rim. Overlapping craters add up.
        double d = std::sqrt(dx * dx + dy * dy + dz * dz) / c.size;
        if (d < 0.8)
            relief -= 0.22;
        else if (d < 1.0)
            relief += (dx + dy < 0 ? 0.18 : -0.05);
    }
    return relief;
}

} // namespace

BITMAP *make_ocean_planet()
{
    BITMAP *b = blank(64, 64);
    SPHERE_LIGHT light = default_light();
    light.rim = 0.35;
    paint_sphere(
        b, 32, 32, 29.5,
        [](double x, double y, double z) {
            turn_point(&x, &y, &z, 0.35, 0.8);
            double land = fractal_noise3(11, x * 1.6 + 3, y * 1.6, z * 1.6, 5);
            // The larger factor on y makes the clouds change faster that way, which draws them out
            // into streaks along x.
            double cloud = fractal_noise3(12, x * 2.4, y * 5.0, z * 2.4, 4);
            // The order of the tests is the order of the layers: cloud hides the polar caps, and
            // these hide land and sea.
            if (cloud > 0.6)
                return SURFACE{&RAMP_GREY, 0.85 + (cloud - 0.6), 0};
            if (std::fabs(y) > 0.86)
                return SURFACE{&RAMP_GREY, 0.95, 0};
            if (land > 0.62)
                return SURFACE{&RAMP_TAN, 0.8 + (land - 0.62), 0};
            if (land > 0.53)
                return SURFACE{&RAMP_GREEN, 0.72 + (land - 0.53) * 2, 0};
            // Lower noise means darker water: 0.4 gives 0.72 and 0.5 gives 0.77, so the sea grows
            // lighter towards the coasts.
            return SURFACE{&RAMP_BLUE, 0.72 + (land - 0.4) * 0.5, 0};
        },
        light);
    return b;
}

BITMAP *make_ringed_planet()
{
    const int w = 120, h = 72;
    const double cx = 60, cy = 36, radius = 22;
    const double tilt = -0.26, flatten = 0.3;
    const double ring_in = 29, ring_out = 56;
    BITMAP *b = blank(w, h);

    // Ring points in the ring's own plane; ahead marks the near half.
    auto ring_at = [&](int px, int py, double *r, bool *ahead) {
        double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
        // Turns the pixel back by the tilt, then undoes the flattening, so that the ring becomes a
        // plain circle to measure: 6 pixels off its long axis count as 20.
        double rx = dx * std::cos(tilt) + dy * std::sin(tilt);
        double ry = (-dx * std::sin(tilt) + dy * std::cos(tilt)) / flatten;
        *r = std::sqrt(rx * rx + ry * ry);
        *ahead = ry > 0;
    };
    auto ring_density = [&](double r) {
        double t = (r - ring_in) / (ring_out - ring_in);
        if (t < 0 || t > 1)
            return 0.0;
        double bands = 0.55 + 0.45 * std::sin(r * 1.7) * std::sin(r * 0.37);
        // The gap covers t from 0.57 to 0.67, radii of about 44.4 to 47.1. Density there is at
        // most 0.1, below the 0.12 that paint_ring needs, so it stays fully open.
        double gap = std::fabs(t - 0.62) < 0.05 ? 0.1 : 1.0;
        return bands * gap * (1 - 0.5 * t);
    };
    auto paint_ring = [&](bool near_half) {
        for (int py = 0; py < h; py++)
            for (int px = 0; px < w; px++) {
                double r;
                bool ahead;
                ring_at(px, py, &r, &ahead);
                double d = ring_density(r);
                if (ahead != near_half || d < 0.12)
                    continue;
                // The planet's shadow falls on the far half behind it.
                double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
                // The last test takes the distance from the ring's long axis, so the shadow is a
                // strip as wide as the planet that runs along the tilt.
                bool shadowed = !near_half && dx > 0 && dy > -4 &&
                                std::fabs(dy * std::cos(tilt) - dx * std::sin(tilt)) < radius;
                // Colour changes every 3.1 pixels of radius, one band in three being tan: r = 30
                // gives 9 and tan, r = 32 gives 10 and gold.
                const RAMP &ramp = (int)(r / 3.1) % 3 == 0 ? RAMP_TAN : RAMP_GOLD;
                double t = shadowed ? 0.12 : 0.25 + 0.65 * d;
                putpixel(b, px, py, dithered_color(ramp, t, px, py));
            }
    };

    // Far half, planet, near half: each covers what was painted before, and nothing else decides
    // what lies in front.
    paint_ring(false);
    paint_sphere(
        b, cx, cy, radius,
        [](double x, double y, double z) {
            turn_point(&x, &y, &z, -0.26, 0);
            double wobble = fractal_noise3(21, x * 2, y * 2, z * 2, 3);
            // The noise shifts the phase of the sine, so the bands waver instead of running
            // straight.
            double band = std::sin(y * 13 + wobble * 4);
            const RAMP *ramp = band > 0.2 ? &RAMP_GOLD : &RAMP_TAN;
            return SURFACE{ramp, 0.78 + 0.16 * band, 0};
        },
        default_light());
    paint_ring(true);
    return b;
}

BITMAP *make_red_planet()
{
    BITMAP *b = blank(44, 44);
    std::vector<CRATER> craters = scatter_craters(31, 14, 0.08, 0.2);
    SPHERE_LIGHT light = default_light();
    light.rim = 0.15;
    paint_sphere(
        b, 22, 22, 20,
        [&](double x, double y, double z) {
            turn_point(&x, &y, &z, 0.2, 2.1);
            // Only the end with negative y gets a cap, unlike the ocean planet with its two.
            if (y < -0.88)
                return SURFACE{&RAMP_GREY, 0.95, 0};
            double ground = fractal_noise3(32, x * 2.2, y * 2.2, z * 2.2, 5);
            // Craters are measured at the turned point, like the ground, so both keep their place
            // on the body when the angles change. A floor lowers the albedo by 0.22 * 0.6 = 0.132.
            double albedo = 0.62 + 0.5 * (ground - 0.5) + crater_relief(craters, x, y, z) * 0.6;
            return SURFACE{&RAMP_RUST, albedo, 0};
        },
        light);
    return b;
}

BITMAP *make_grey_moon()
{
    BITMAP *b = blank(28, 28);
    std::vector<CRATER> craters = scatter_craters(41, 22, 0.1, 0.28);
    paint_sphere(
        b, 14, 14, 12.5,
        [&](double x, double y, double z) {
            double ground = fractal_noise3(42, x * 2.5, y * 2.5, z * 2.5, 4);
            // Relief counts far more here than on the red planet: a floor takes 0.308 off the
            // 0.74.
            double albedo = 0.74 + 0.4 * (ground - 0.5) + 1.4 * crater_relief(craters, x, y, z);
            return SURFACE{&RAMP_GREY, albedo, 0};
        },
        default_light());
    return b;
}

BITMAP *make_ice_moon()
{
    BITMAP *b = blank(18, 18);
    paint_sphere(
        b, 9, 9, 8,
        [](double x, double y, double z) {
            // Noise passes through 0.5 along winding lines, so a small distance from 0.5 marks
            // thin cracks.
            double crack = std::fabs(fractal_noise3(51, x * 2, y * 2, z * 2, 3) - 0.5);
            return SURFACE{&RAMP_ICE, crack < 0.03 ? 0.55 : 0.92, 0};
        },
        default_light());
    return b;
}

BITMAP *make_ice_giant()
{
    BITMAP *b = blank(56, 56);
    SPHERE_LIGHT light = default_light();
    light.rim = 0.3;
    paint_sphere(
        b, 28, 28, 26,
        [](double x, double y, double z) {
            turn_point(&x, &y, &z, 0.15, 0.4);
            double swirl = fractal_noise3(61, x * 3, y * 3, z * 3, 3);
            double band = std::sin(y * 9 + swirl * 2.5);
            // A dark storm in the southern half.
            double sx = (x - 0.25) / 0.22, sy = (y - 0.35) / 0.1;
            // The ellipse tests only x and y, which would also match a point on the opposite side;
            // z > 0 keeps one storm.
            if (z > 0 && sx * sx + sy * sy < 1)
                return SURFACE{&RAMP_BLUE, 0.55, 0};
            return SURFACE{&RAMP_TEAL, 0.8 + 0.1 * band, 0};
        },
        light);
    return b;
}

BITMAP *make_lava_world()
{
    BITMAP *b = blank(40, 40);
    SPHERE_LIGHT light = default_light();
    light.ambient = 0.12;
    paint_sphere(
        b, 20, 20, 18,
        [](double x, double y, double z) {
            double ridge = std::fabs(fractal_noise3(71, x * 1.8, y * 1.8, z * 1.8, 4) - 0.5);
            // The narrow core must be tested before the wider margin. Its last value falls from
            // 0.95 in the middle to 0.67 at the edge, then the margin holds 0.35 out to 0.06.
            if (ridge < 0.035)
                return SURFACE{&RAMP_FLAME, 0.0, 0.95 - ridge * 8};
            if (ridge < 0.06)
                return SURFACE{&RAMP_FLAME, 0.0, 0.35};
            double ground = fractal_noise3(72, x * 3, y * 3, z * 3, 3);
            return SURFACE{&RAMP_GREY, 0.35 + 0.3 * ground, 0};
        },
        light);
    return b;
}

BITMAP *make_asteroid()
{
    const int w = 34, h = 28;
    const double cx = 17, cy = 14;
    BITMAP *b = blank(w, h);
    std::vector<CRATER> craters = scatter_craters(81, 9, 0.15, 0.32);
    double lx = -0.62, ly = -0.48, lz = 0.62;
    // The light's direction is not of unit length; lambert divides by this to make up for it.
    double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            double dx = (px + 0.5 - cx) / 15.0, dy = (py + 0.5 - cy) / 11.5;
            // Noise is sampled on a circle, by the cosine and sine of the angle rather than the
            // angle itself, so the outline closes without a step where atan2 jumps from pi to -pi.
            double a = std::atan2(dy, dx);
            // A lumpy outline: the radius wanders with the angle.
            double lump =
                0.72 + 0.42 * fractal_noise(82, std::cos(a) * 1.3 + 5, std::sin(a) * 1.3 + 5, 3);
            double d = std::sqrt(dx * dx + dy * dy) / lump;
            if (d > 1)
                continue;
            // Dividing by lump maps the uneven outline onto a unit disc, and nz lifts the point
            // onto a unit sphere. That gives a normal for the light and a place to look up noise
            // and craters.
            double nx = dx / lump, ny = dy / lump, nz = std::sqrt(std::max(0.0, 1 - d * d));
            double bump = fractal_noise3(83, nx * 3, ny * 3, nz * 3, 3) - 0.5;
            double lambert = (nx * lx + ny * ly + nz * lz) / ln + bump * 0.8;
            double t =
                0.08 + 0.85 * std::max(0.0, lambert) + crater_relief(craters, nx, ny, nz) * 1.3;
            putpixel(b, px, py, dithered_color(RAMP_TAN, t, px, py));
        }
    return b;
}
