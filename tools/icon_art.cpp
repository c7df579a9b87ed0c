// The icon reuses the ship's own shapes, drawn large and turned, so it
// matches the game.
#include "icon_art.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "noise.h"
#include "ship_art.h"

BITMAP *make_icon(int size)
{
    const double units = 34.0;  // art units across the icon
    const double heading = 224; // up and to the right
    CANVAS *c = create_canvas(size, size, 4, size / units, heading);
    canvas_ellipse(c, 0, 0, 16.6, 16.6, RAMP_BLUE, [](double u, double v) {
        double d = std::sqrt(u * u + v * v) / 16.6;
        return 0.07 + 0.12 * d * d * d;
    });
    // The limb of a planet low in the disc, lit from the upper left.
    canvas_ellipse(c, -9, 22, 16, 16, RAMP_TEAL, [](double u, double v) {
        double dx = (u + 9) / 16, dy = (v - 22) / 16;
        double lit = -(dx * 0.6 + dy * 0.8);
        return std::max(0.05, std::min(0.9, 0.25 + 0.75 * lit));
    });
    RNG rng = make_rng(0x1c0);
    for (int i = 0; i < 24; i++) {
        double a = random_range(&rng, 0, 2 * M_PI), r = 15.5 * std::sqrt(random_unit(&rng));
        canvas_flat_ellipse(c, r * std::cos(a), r * std::sin(a), 0.35, 0.35,
                            ramp_color(RAMP_STAR, random_unit(&rng)));
    }
    draw_ship1(c, true);
    BITMAP *icon = resolve_canvas(c);
    // Nothing may stick out of the disc.
    clip_to_circle(icon, size * 16.6 / units);
    destroy_canvas(c);
    // A bright rim holds the disc together on any desktop colour.
    circle(icon, size / 2, size / 2, (int)(size * 16.4 / units), ramp_color(RAMP_PLAYER1, 0.8));
    return icon;
}
