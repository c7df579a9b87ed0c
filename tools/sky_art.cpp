// Glowing things are density fields: a pixel shows once its density beats
// a dither threshold, so their edges thin out instead of ending in a line.
#include "sky_art.h"

#include <cmath>

#include "canvas.h"
#include "noise.h"

namespace {

// Paints four backdrop pictures, each on its own 8-bit bitmap that keeps colour 0 wherever no
// light lands. Each painter visits the pixels, works out the light at the pixel's centre from
// smooth falloffs, in most cases roughened by noise, and hands it to put_light, which drops faint
// values and dithers the rest into a ramp. Stars and white centres come last, since they test or
// overwrite what is already painted. Noise and random positions use fixed seeds. The finished
// bitmap passes to the caller.
BITMAP *blank(int w, int h)
{
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    return b;
}

// Shows density t in a ramp, or leaves the pixel empty where the light is
// too faint.
void put_light(BITMAP *b, int x, int y, const RAMP &ramp, double t)
{
    // With a threshold of 0.5 the cut lies at 0.1 + 0.16 * 0.5 = 0.18, so a density of 0.15 leaves
    // this pixel empty.
    if (t < 0.1 + 0.16 * dither_threshold(x, y))
        return;
    // Densities may exceed 1, as the galaxy's core does with its peak of 1.25, hence the cap.
    putpixel(b, x, y, dithered_color(ramp, std::min(1.0, t), x, y));
}

} // namespace

BITMAP *make_spiral_galaxy()
{
    const int w = 100, h = 64;
    const double cx = 50, cy = 32, turn = -0.38, flatten = 0.5;
    BITMAP *b = blank(w, h);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
            // Turns the pixel into the galaxy's own axes and stretches the short one, so that the
            // tilted disk can be treated as round: 10 pixels along the short axis count as a
            // radius of 20.
            double gx = dx * std::cos(turn) + dy * std::sin(turn);
            double gy = (-dx * std::sin(turn) + dy * std::cos(turn)) / flatten;
            double r = std::sqrt(gx * gx + gy * gy) + 0.01;
            double theta = std::atan2(gy, gx);
            // The phase is constant along a logarithmic spiral. Doubling it in the cosine gives
            // two arms, and the cube narrows them: a half-bright 0.5 drops to 0.125.
            double phase = theta - std::log(r / 3.0) * 2.6;
            double arm = std::pow(0.5 + 0.5 * std::cos(2 * phase), 3);
            double clumps = 0.55 + 0.9 * fractal_noise(91, gx * 0.2, gy * 0.2, 3);
            double disk = std::exp(-r / 17.0) * (0.18 + 0.95 * arm * clumps);
            double core = 1.25 * std::exp(-(r / 6.5) * (r / 6.5));
            if (disk > 0.001 && r > 47)
                continue;
            // The stronger light picks the ramp, so the core's colour gives way to violet where
            // the disk takes over.
            if (core > disk)
                put_light(b, px, py, RAMP_GLOW, core + disk * 0.5);
            else
                put_light(b, px, py, RAMP_VIOLET, disk * 1.25);
        }
    // Young stars along the arms.
    RNG rng = make_rng(92);
    // These are 26 tries, not 26 stars: a try counts only on a violet pixel at least six steps up
    // the ramp, which keeps stars out of faint gas and the core.
    for (int i = 0; i < 26; i++) {
        int x = (int)random_range(&rng, 10, 90), y = (int)random_range(&rng, 8, 56);
        int c = getpixel(b, x, y);
        if (c >= RAMP_VIOLET.first + 6 && c < RAMP_VIOLET.first + RAMP_VIOLET.count)
            putpixel(b, x, y, ramp_color(RAMP_ICE, 0.95));
    }
    return b;
}

BITMAP *make_nebula()
{
    const int w = 112, h = 88;
    BITMAP *b = blank(w, h);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            double ex = (px + 0.5 - w / 2.0) / (w / 2.0), ey = (py + 0.5 - h / 2.0) / (h / 2.0);
            // Falls from 1 at the centre to 0 on the ellipse that touches the picture's edges.
            // Skipping the rest also keeps the square root below from a negative argument.
            double shape = 1 - (ex * ex + ey * ey);
            if (shape <= 0)
                continue;
            double gas = fractal_noise(101, px * 0.04, py * 0.04, 5);
            // Thin bright filaments where a second field crosses its middle.
            double ridge = 1 - std::fabs(2 * fractal_noise(102, px * 0.03 + 7, py * 0.03, 4) - 1);
            // Gas under 0.3 takes light away. The sixth power keeps just the crest of a ridge: 0.9
            // gives about 0.53, but 0.5 only about 0.016.
            double density = ((gas - 0.3) * 1.6 + 0.55 * std::pow(ridge, 6)) * std::sqrt(shape);
            // Glowing rose where the gas is thick, violet where it thins out.
            const RAMP &ramp =
                density > 0.42 + 0.12 * dither_threshold(px + 1, py + 2) ? RAMP_ROSE : RAMP_VIOLET;
            put_light(b, px, py, ramp, density * 0.9);
        }
    RNG rng = make_rng(103);
    // A try that hits an empty pixel is dropped, so no star floats outside the gas.
    for (int i = 0; i < 18; i++) {
        int x = (int)random_range(&rng, 20, 92), y = (int)random_range(&rng, 14, 74);
        if (getpixel(b, x, y) > 0)
            putpixel(b, x, y, ramp_color(RAMP_STAR, random_range(&rng, 0.6, 1.0)));
    }
    return b;
}

BITMAP *make_comet()
{
    const int w = 112, h = 44;
    const double head_x = 96, head_y = 14;
    // The tail points away from the sun, down and to the left.
    const double dir_x = -0.96, dir_y = 0.28;
    BITMAP *b = blank(w, h);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            double dx = px + 0.5 - head_x, dy = py + 0.5 - head_y;
            // The direction has length 1 (0.96 and 0.28 squared add up to 1), so both values are
            // distances in pixels. Along is positive on the tail's side of the head.
            double along = dx * dir_x + dy * dir_y;
            double across = -dx * dir_y + dy * dir_x;
            double d = std::sqrt(dx * dx + dy * dy);
            double coma = 1.4 * std::exp(-d * d / 18.0);
            double ion = 0, dust = 0;
            if (along > 0) {
                double fade = std::max(0.0, 1 - along / 92.0);
                // The noise changes slowly along the tail and quickly across it, which draws it
                // out into streaks.
                double streak = 0.6 + 0.8 * value_noise(111, along * 0.06, across * 0.9);
                double width = 1.3 + along * 0.05;
                ion = fade * streak * std::exp(-across * across / (width * width)) * 0.95;
                // The dust tail curves away and spreads wider.
                double bent = across - along * along * 0.0035;
                // At 40 pixels from the head the dust is shifted by 5.6 and 7.8 wide, against 3.3
                // for the ion tail.
                double dust_width = 2.2 + along * 0.14;
                dust = fade * fade * std::exp(-bent * bent / (dust_width * dust_width)) * 0.75;
            }
            if (coma > ion && coma > dust)
                put_light(b, px, py, RAMP_ICE, coma);
            else if (ion > dust)
                put_light(b, px, py, RAMP_ICE, ion);
            else
                put_light(b, px, py, RAMP_GLOW, dust);
        }
    putpixel(b, (int)head_x, (int)head_y, COLOR_WHITE);
    return b;
}

BITMAP *make_bright_star()
{
    const int size = 33;
    // The odd size puts the centre, 16.5, in the middle of pixel 16, so the star is symmetric and
    // its white dot sits exactly there.
    const double c = size / 2.0;
    BITMAP *b = blank(size, size);
    for (int py = 0; py < size; py++)
        for (int px = 0; px < size; px++) {
            double dx = px + 0.5 - c, dy = py + 0.5 - c;
            double d = std::sqrt(dx * dx + dy * dy);
            double halo = 1.2 * std::exp(-d / 2.4);
            // Four long spikes and four short ones between them.
            double spike =
                std::max(std::exp(-std::fabs(dx) * 1.6), std::exp(-std::fabs(dy) * 1.6)) *
                std::max(0.0, 1 - d / 16.0);
            // Largest where dx and dy are equal in size, that is on the diagonals, and gone 8
            // pixels out, half the reach of the long spikes.
            double diag = std::exp(-std::fabs(std::fabs(dx) - std::fabs(dy)) * 1.8) *
                          std::max(0.0, 1 - d / 8.0) * 0.7;
            double t = std::max(halo, std::max(spike, diag));
            put_light(b, px, py, RAMP_ICE, t);
        }
    putpixel(b, (int)c, (int)c, COLOR_WHITE);
    return b;
}
