// Both ships are built of shaded polygons, light falling from the upper
// left of the stored picture, symmetric about the ship's axis (v = 0).
#include "ship_art.h"

#include <cmath>

namespace {

const int FINE = 4;

double clamp01(double t)
{
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

std::vector<POINT2> mirrored(const std::vector<POINT2> &upper)
{
    std::vector<POINT2> points;
    for (const POINT2 &p : upper)
        points.push_back({p.x, -p.y});
    return points;
}

// The upper half of a hull outline from nose to tail; the lower half is
// its mirror image, walked back.
std::vector<POINT2> symmetric_hull(const std::vector<POINT2> &upper)
{
    std::vector<POINT2> points = upper;
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        points.push_back({it->x, -it->y});
    return points;
}

// A rounded body: brightest along a ridge, darker to the sides, a little
// brighter on the lit (upper) side.
SHADER body_shader(double half_width, double base, double nose_x)
{
    return [=](double u, double v) {
        double across = std::fabs(v) / half_width;
        return clamp01(base - 0.45 * across * across - 0.12 * v / half_width + 0.08 * u / nose_x);
    };
}

SHADER wing_shader(double base, double span)
{
    return [=](double u, double v) {
        double out = std::fabs(v) / span;
        return clamp01(base - 0.3 * out - (v > 0 ? 0.14 : 0) + 0.02 * u);
    };
}

SHADER flat_shade(double t)
{
    return [=](double, double) { return t; };
}

// A tongue of flame from a nozzle at (x, y) back towards -u: hottest at
// the nozzle and along its middle, cooling by `cooling` to its tip.
void draw_flame(CANVAS *c, double x, double y, double length, double half_width, const RAMP &ramp,
                double cooling)
{
    canvas_polygon(c,
                   {{x + 0.5, y - half_width},
                    {x - length * 0.55, y - half_width * 0.85},
                    {x - length, y},
                    {x - length * 0.55, y + half_width * 0.85},
                    {x + 0.5, y + half_width}},
                   ramp, [=](double u, double v) {
                       double along = (x - u) / length;
                       double across = std::fabs(v - y) / half_width;
                       return clamp01(1.05 - cooling * along - 0.45 * across * across);
                   });
}

BITMAP *finish_picture(CANVAS *canvas, int outline_color)
{
    BITMAP *picture = resolve_canvas(canvas);
    double safe = picture->w / 2.0 - 1;
    clip_to_circle(picture, safe);
    add_outline(picture, outline_color, safe);
    return picture;
}

} // namespace

void draw_ship1(CANVAS *c, bool thrust)
{
    // Engine light first, so that the hull covers its inner end.
    if (thrust) {
        draw_flame(c, -7.6, 0, 6.0, 1.9, RAMP_ICE, 0.45);
        canvas_flat_ellipse(c, -8.6, 0, 1.5, 0.6, COLOR_GLASS);
    } else
        canvas_glow(c, -7.8, 0, 1.1, 1.2, RAMP_ICE, 0.5);

    // Tail fins and swept wings.
    for (double side : {-1.0, 1.0}) {
        std::vector<POINT2> fin = {{-2.5, 2.2}, {-6.8, 5.0}, {-7.8, 4.6}, {-6.2, 2.2}};
        std::vector<POINT2> wing = {
            {3.2, 2.0}, {-3.8, 10.2}, {-6.4, 11.4}, {-7.0, 9.8}, {-5.6, 2.0}};
        if (side < 0) {
            fin = mirrored(fin);
            wing = mirrored(wing);
        }
        canvas_polygon(c, fin, RAMP_PLAYER1, wing_shader(0.5, 5));
        canvas_polygon(c, wing, RAMP_PLAYER1, wing_shader(0.78, 11));
        // A pale leading edge and the wing-tip guns.
        canvas_line(c, 2.6, 2.4 * side, -3.9, 10.3 * side, 0.7, ramp_color(RAMP_ICE, 0.85));
        canvas_line(c, -5.6, 10.8 * side, -0.6, 10.8 * side, 1.0, ramp_color(RAMP_GREY, 0.55));
        canvas_flat_ellipse(c, -0.4, 10.8 * side, 0.5, 0.5, ramp_color(RAMP_ICE, 1.0));
        // A stripe across each wing.
        canvas_line(c, -1.8, 6.4 * side, -4.6, 6.4 * side, 0.8, ramp_color(RAMP_GREY, 0.95));
    }

    // Fuselage, nozzle and canopy.
    canvas_polygon(
        c, symmetric_hull({{12.6, 0.0}, {8.5, -1.5}, {3.0, -2.6}, {-4.6, -2.6}, {-6.8, -1.8}}),
        RAMP_PLAYER1, body_shader(2.6, 0.98, 12));
    canvas_polygon(c, symmetric_hull({{-6.4, -1.6}, {-7.8, -1.4}}), RAMP_GREY, flat_shade(0.35));
    canvas_ellipse(c, 4.6, -0.1, 2.8, 1.35, RAMP_ICE,
                   [](double u, double v) { return clamp01(0.55 + 0.1 * (u - 4.6) - 0.25 * v); });
    canvas_flat_ellipse(c, 5.4, -0.6, 0.9, 0.45, COLOR_GLASS);
    canvas_line(c, -4.5, 0, 1.0, 0, 0.6, ramp_color(RAMP_PLAYER1, 0.55));
}

void draw_ship2(CANVAS *c, bool thrust)
{
    if (thrust) {
        draw_flame(c, -10.0, 0, 5.8, 3.0, RAMP_FLAME, 0.7);
        for (double side : {-1.0, 1.0})
            draw_flame(c, -7.4, 9.0 * side, 3.4, 1.2, RAMP_FLAME, 0.7);
        canvas_flat_ellipse(c, -11.0, 0, 1.4, 1.0, ramp_color(RAMP_FLAME, 1.0));
    } else {
        canvas_glow(c, -10.3, 0, 1.2, 2.6, RAMP_FLAME, 0.5);
    }

    for (double side : {-1.0, 1.0}) {
        // Side sponsons on pylons, each with a forward gun.
        std::vector<POINT2> pylon = {{1.0, 5.8}, {-0.5, 7.6}, {-5.0, 7.6}, {-6.5, 5.8}};
        std::vector<POINT2> sponson = {{6.0, 7.6},  {5.0, 11.0}, {-5.5, 11.4}, {-7.8, 10.2},
                                       {-7.8, 7.4}, {-5.5, 6.8}, {5.0, 6.8}};
        if (side < 0) {
            pylon = mirrored(pylon);
            sponson = mirrored(sponson);
        }
        canvas_polygon(c, pylon, RAMP_GREY, flat_shade(0.4));
        canvas_polygon(c, sponson, RAMP_PLAYER2, [side](double u, double v) {
            double across = std::fabs(std::fabs(v) - 9.0) / 2.3;
            return clamp01(0.7 - 0.35 * across * across - 0.15 * (side > 0) + 0.01 * u);
        });
        canvas_line(c, 5.0, 9.0 * side, 9.4, 9.0 * side, 1.1, ramp_color(RAMP_GREY, 0.75));
        canvas_line(c, -8.0, 9.0 * side, -7.4, 9.0 * side, 1.6, ramp_color(RAMP_GREY, 0.3));
        canvas_line(c, -3.5, 9.0 * side, 2.5, 9.0 * side, 0.6, ramp_color(RAMP_PLAYER2, 1.0));
    }

    // The main hull: a broad armoured wedge.
    canvas_polygon(
        c, symmetric_hull({{13.4, -1.6}, {10.2, -4.2}, {3.0, -6.4}, {-6.6, -6.6}, {-9.4, -4.6}}),
        RAMP_PLAYER2, body_shader(6.6, 0.64, 13));
    // Armour plates and a spine.
    for (double side : {-1.0, 1.0}) {
        std::vector<POINT2> plate = {{8.0, 2.2}, {3.0, 5.2}, {-5.6, 5.3}, {-7.0, 2.8}};
        if (side < 0)
            plate = mirrored(plate);
        canvas_polygon(c, plate, RAMP_GREY, [side](double u, double) {
            return clamp01(0.62 - 0.2 * (side > 0) + 0.01 * u);
        });
    }
    canvas_polygon(c, symmetric_hull({{-9.2, -3.4}, {-10.6, -2.8}}), RAMP_GREY, flat_shade(0.3));
    // The bridge with its lit windows, and the heavy gun.
    canvas_polygon(c, symmetric_hull({{2.8, -1.4}, {1.6, -2.6}, {-4.6, -2.6}, {-5.6, -1.8}}),
                   RAMP_PLAYER2, body_shader(2.6, 0.78, 13));
    canvas_line(c, -3.6, -1.1, 0.6, -1.1, 0.6, ramp_color(RAMP_HOT, 0.95));
    canvas_line(c, 7.0, 0, 14.8, 0, 2.0, ramp_color(RAMP_GREY, 0.7));
    canvas_line(c, 7.0, -0.35, 14.6, -0.35, 0.5, ramp_color(RAMP_GREY, 0.95));
    canvas_flat_ellipse(c, 14.8, 0, 0.7, 0.9, ramp_color(RAMP_GREY, 0.3));
}

BITMAP *make_ship1_picture(bool thrust)
{
    CANVAS *canvas = create_canvas(SHIP1_BOX, SHIP1_BOX, FINE, 1.0, 0);
    draw_ship1(canvas, thrust);
    BITMAP *picture = finish_picture(canvas, RAMP_PLAYER1.first);
    destroy_canvas(canvas);
    return picture;
}

BITMAP *make_ship2_picture(bool thrust)
{
    // Drawn a little larger than its art units, to fill its bigger box.
    CANVAS *canvas = create_canvas(SHIP2_BOX, SHIP2_BOX, FINE, 1.06, 0);
    draw_ship2(canvas, thrust);
    BITMAP *picture = finish_picture(canvas, RAMP_PLAYER2.first);
    destroy_canvas(canvas);
    return picture;
}
