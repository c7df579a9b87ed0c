// Shots are glows on a fine canvas; a fading shot is the same shape with
// its light turned down.
#include "shot_art.h"

#include <cmath>

#include "canvas.h"

static const int FINE = 4;

BITMAP *make_shot1_picture(bool fading)
{
    CANVAS *c = create_canvas(SHOT1_BOX, SHOT1_BOX, FINE, 1.0, 0);
    double light = fading ? 0.5 : 1.0;
    double radius = fading ? 2.2 : 2.6;
    canvas_ellipse(c, 0, 0, radius, radius, RAMP_ICE, [=](double u, double v) {
        return light * (1.0 - 0.45 * std::sqrt(u * u + v * v) / radius);
    });
    if (!fading)
        canvas_flat_ellipse(c, 0, 0, 0.9, 0.9, COLOR_WHITE);
    BITMAP *picture = resolve_canvas(c);
    destroy_canvas(c);
    return picture;
}

BITMAP *make_shot2_picture(bool fading)
{
    CANVAS *c = create_canvas(SHOT2_BOX, SHOT2_BOX, FINE, 1.0, 0);
    double light = fading ? 0.55 : 1.0;
    // The trail, the shell, then its white-hot nose.
    canvas_polygon(
        c, {{0.0, -2.0}, {-5.4, -0.6}, {-5.6, 0.0}, {-5.4, 0.6}, {0.0, 2.0}}, RAMP_HOT,
        [=](double u, double v) { return light * (0.75 + 0.1 * u - 0.25 * std::fabs(v)); });
    canvas_ellipse(c, 1.0, 0, 4.3, 2.7, RAMP_HOT, [=](double u, double v) {
        double du = (u - 2.6) / 3.0, dv = v / 2.7;
        return light * (1.0 - 0.55 * (du * du + dv * dv));
    });
    if (!fading)
        canvas_flat_ellipse(c, 3.0, -0.2, 1.4, 0.9, COLOR_WHITE);
    BITMAP *picture = resolve_canvas(c);
    clip_to_circle(picture, SHOT2_BOX / 2.0 - 1);
    destroy_canvas(c);
    return picture;
}
