// Shapes are tested in art units for every fine sample, then averaged.
#include "canvas.h"

#include <algorithm>
#include <cmath>

#include "noise.h"

namespace {

// Turns an art point by the canvas heading, then scales and shifts it so that art (0, 0) lands on
// the canvas centre. As y grows downwards in a bitmap, a positive heading turns the shape
// clockwise: at heading 64, art (1, 0) ends up straight below the centre.
void art_to_fine(const CANVAS *c, double u, double v, double *fx, double *fy)
{
    double x = u * c->cos_a - v * c->sin_a;
    double y = u * c->sin_a + v * c->cos_a;
    *fx = c->centre_x + x * c->scale;
    *fy = c->centre_y + y * c->scale;
}

// The inverse of art_to_fine; the two must change together, or shading and shape tests drift away
// from the polygon outlines. The 0.5 samples the middle of the fine pixel rather than its corner.
void fine_to_art(const CANVAS *c, int px, int py, double *u, double *v)
{
    double x = (px + 0.5 - c->centre_x) / c->scale;
    double y = (py + 0.5 - c->centre_y) / c->scale;
    *u = x * c->cos_a + y * c->sin_a;
    *v = -x * c->sin_a + y * c->cos_a;
}

// The fine-pixel box that holds art points within reach of (x, y).
void fine_box(const CANVAS *c, double x, double y, double reach, int *x0, int *y0, int *x1, int *y1)
{
    double fx, fy;
    art_to_fine(c, x, y, &fx, &fy);
    // Reach is a radius, so the box holds at any heading. The extra 1 covers rounding. The
    // clamping that follows matters because _putpixel does no clipping; a shape wholly outside the
    // canvas gives an inverted box, and the callers' loops then do nothing.
    double r = reach * c->scale + 1;
    *x0 = std::max(0, (int)std::floor(fx - r));
    *y0 = std::max(0, (int)std::floor(fy - r));
    *x1 = std::min(c->fine->w - 1, (int)std::ceil(fx + r));
    *y1 = std::min(c->fine->h - 1, (int)std::ceil(fy + r));
}

// Visits each fine pixel of the box, maps it back to art units and paints where inside accepts it.
// The larger of rx and ry serves as reach since the heading may turn the long axis any way.
template <typename INSIDE, typename PAINT>
void fill_region(CANVAS *c, double x, double y, double rx, double ry, INSIDE inside, PAINT paint)
{
    int x0, y0, x1, y1;
    fine_box(c, x, y, std::max(rx, ry), &x0, &y0, &x1, &y1);
    for (int py = y0; py <= y1; py++)
        for (int px = x0; px <= x1; px++) {
            double u, v;
            fine_to_art(c, px, py, &u, &v);
            if (inside(u, v))
                paint(px, py, u, v);
        }
}

// Leaves the polygon as 1s in the shared mask and hands back the box to scan. Only that box is
// cleared, so the mask outside it may still hold earlier polygons and callers must not read beyond
// it.
void fill_polygon_mask(CANVAS *c, const std::vector<POINT2> &points, int *x0, int *y0, int *x1,
                       int *y1)
{
    std::vector<int> coords;
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (const POINT2 &p : points) {
        double fx, fy;
        art_to_fine(c, p.x, p.y, &fx, &fy);
        coords.push_back((int)std::lround(fx));
        coords.push_back((int)std::lround(fy));
        min_x = std::min(min_x, fx);
        min_y = std::min(min_y, fy);
        max_x = std::max(max_x, fx);
        max_y = std::max(max_y, fy);
    }
    *x0 = std::max(0, (int)min_x - 1);
    *y0 = std::max(0, (int)min_y - 1);
    *x1 = std::min(c->mask->w - 1, (int)max_x + 1);
    *y1 = std::min(c->mask->h - 1, (int)max_y + 1);
    rectfill(c->mask, *x0, *y0, *x1, *y1, 0);
    polygon(c->mask, (int)points.size(), coords.data(), 1);
}

} // namespace

// Picks a palette index for shade t, where 0 is the first colour of the ramp and 1 the last. With
// 5 colours and t = 0.6, steps is 2.4: pixels whose threshold is below 0.4 get first + 3, the
// others first + 2. A t outside that range is clamped to the ends.
int dithered_color(const RAMP &ramp, double t, int px, int py)
{
    double steps = t * (ramp.count - 1);
    int base = (int)std::floor(steps);
    if (steps - base > dither_threshold(px, py))
        base++;
    if (base < 0)
        base = 0;
    if (base > ramp.count - 1)
        base = ramp.count - 1;
    return ramp.first + base;
}

// Heading counts 256 to a full turn. Both bitmaps are ss times the final size and start at 0,
// which means empty throughout, so colour 0 cannot be drawn as a visible colour. The caller
// releases the result with destroy_canvas.
CANVAS *create_canvas(int w, int h, int ss, double pixels_per_unit, double heading)
{
    CANVAS *c = new CANVAS;
    c->fine = create_bitmap_ex(8, w * ss, h * ss);
    c->mask = create_bitmap_ex(8, w * ss, h * ss);
    clear_to_color(c->fine, 0);
    clear_to_color(c->mask, 0);
    c->ss = ss;
    c->scale = pixels_per_unit * ss;
    double a = heading * 2 * M_PI / 256;
    c->cos_a = std::cos(a);
    c->sin_a = std::sin(a);
    c->centre_x = w * ss / 2.0;
    c->centre_y = h * ss / 2.0;
    return c;
}

void destroy_canvas(CANVAS *canvas)
{
    if (!canvas)
        return;
    destroy_bitmap(canvas->fine);
    destroy_bitmap(canvas->mask);
    delete canvas;
}

// The shader is called with art coordinates, before rotation, so shading turns with the shape.
void canvas_polygon(CANVAS *c, const std::vector<POINT2> &points, const RAMP &ramp,
                    const SHADER &shader)
{
    int x0, y0, x1, y1;
    fill_polygon_mask(c, points, &x0, &y0, &x1, &y1);
    for (int py = y0; py <= y1; py++)
        for (int px = x0; px <= x1; px++) {
            if (!_getpixel(c->mask, px, py))
                continue;
            double u, v;
            fine_to_art(c, px, py, &u, &v);
            _putpixel(c->fine, px, py, dithered_color(ramp, shader(u, v), px, py));
        }
}

void canvas_flat_polygon(CANVAS *c, const std::vector<POINT2> &points, int color)
{
    int x0, y0, x1, y1;
    fill_polygon_mask(c, points, &x0, &y0, &x1, &y1);
    for (int py = y0; py <= y1; py++)
        for (int px = x0; px <= x1; px++)
            if (_getpixel(c->mask, px, py))
                _putpixel(c->fine, px, py, color);
}

void canvas_ellipse(CANVAS *c, double x, double y, double rx, double ry, const RAMP &ramp,
                    const SHADER &shader)
{
    fill_region(
        c, x, y, rx, ry,
        [&](double u, double v) {
            // Scales the ellipse to a unit circle. A zero radius makes the test fail everywhere,
            // so nothing is drawn.
            double du = (u - x) / rx, dv = (v - y) / ry;
            return du * du + dv * dv <= 1;
        },
        [&](int px, int py, double u, double v) {
            _putpixel(c->fine, px, py, dithered_color(ramp, shader(u, v), px, py));
        });
}

void canvas_flat_ellipse(CANVAS *c, double x, double y, double rx, double ry, int color)
{
    fill_region(
        c, x, y, rx, ry,
        [&](double u, double v) {
            double du = (u - x) / rx, dv = (v - y) / ry;
            return du * du + dv * dv <= 1;
        },
        [&](int px, int py, double, double) { _putpixel(c->fine, px, py, color); });
}

// Paints each sample within half the width of the segment, which gives round ends; a line of zero
// length becomes a disc.
void canvas_line(CANVAS *c, double x1, double y1, double x2, double y2, double width, int color)
{
    double dx = x2 - x1, dy = y2 - y1;
    double length_sq = dx * dx + dy * dy;
    double half = width / 2;
    double reach = std::sqrt(length_sq) / 2 + half;
    fill_region(
        c, (x1 + x2) / 2, (y1 + y2) / 2, reach, reach,
        [&](double u, double v) {
            // t is the position of the nearest point along the segment, clamped to its ends. For a
            // line from (0, 0) to (10, 0) of width 2, the point (12, 0) gives t = 1.2, clamped to
            // 1; it is 2 away from the end and stays out.
            double t = length_sq > 0 ? ((u - x1) * dx + (v - y1) * dy) / length_sq : 0;
            t = std::max(0.0, std::min(1.0, t));
            double ex = u - (x1 + t * dx), ey = v - (y1 + t * dy);
            return ex * ex + ey * ey <= half * half;
        },
        [&](int px, int py, double, double) { _putpixel(c->fine, px, py, color); });
}

// Strength falls from peak at the centre to nothing at the rim, and the faintest part is dropped.
// The glow fills empty samples or moves samples of its own ramp further along, but leaves other
// colours alone, so drawing order matters.
void canvas_glow(CANVAS *c, double x, double y, double rx, double ry, const RAMP &ramp, double peak)
{
    fill_region(
        c, x, y, rx, ry,
        [&](double u, double v) {
            double du = (u - x) / rx, dv = (v - y) / ry;
            // Keeps the base of pow below positive; past the rim it would be negative and the
            // result not a number.
            return du * du + dv * dv < 1;
        },
        [&](int px, int py, double u, double v) {
            double du = (u - x) / rx, dv = (v - y) / ry;
            double t = peak * std::pow(1 - std::sqrt(du * du + dv * dv), 1.3);
            if (t < 0.06)
                return;
            int old = _getpixel(c->fine, px, py);
            bool same_ramp = old >= ramp.first && old < ramp.first + ramp.count;
            int color = dithered_color(ramp, t, px, py);
            if (old == 0 || (same_ramp && color > old))
                _putpixel(c->fine, px, py, color);
        });
}

// Reduces each ss by ss block to one pixel of a new bitmap, which the caller owns; the canvas is
// left as it was.
BITMAP *resolve_canvas(const CANVAS *c)
{
    int w = c->fine->w / c->ss, h = c->fine->h / c->ss;
    BITMAP *out = create_bitmap_ex(8, w, h);
    clear_to_color(out, 0);
    int samples = c->ss * c->ss;
    std::vector<int> family(samples), value(samples);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int filled = 0;
            for (int sy = 0; sy < c->ss; sy++)
                for (int sx = 0; sx < c->ss; sx++) {
                    int v = _getpixel(c->fine, x * c->ss + sx, y * c->ss + sy);
                    if (!v)
                        continue;
                    const RAMP *ramp = ramp_of(v);
                    // Samples of one ramp share a family, named by its first colour; a colour
                    // outside the ramps is its own family.
                    family[filled] = ramp ? ramp->first : v;
                    value[filled] = v;
                    filled++;
                }
            // Less than half covered stays empty: with ss = 4, 8 samples of 16 make a pixel and 7
            // do not.
            if (filled * 2 < samples)
                continue;
            int best = 0, best_count = 0;
            for (int i = 0; i < filled; i++) {
                int count = 0;
                for (int j = 0; j < filled; j++)
                    count += family[j] == family[i];
                // On a tie the family met first in the block wins.
                if (count > best_count) {
                    best = family[i];
                    best_count = count;
                }
            }
            // Only the winning family is averaged, since a mean of indices from different ramps
            // could land on an unrelated colour. Samples 33, 33 and 34 of one ramp give 33.
            int sum = 0;
            for (int i = 0; i < filled; i++)
                if (family[i] == best)
                    sum += value[i];
            const RAMP *ramp = ramp_of(best);
            int color = ramp ? (int)std::lround((double)sum / best_count) : best;
            _putpixel(out, x, y, color);
        }
    return out;
}

static double distance_from_centre(const BITMAP *picture, int x, int y)
{
    // Measures from the pixel's middle, so in a picture 32 wide columns 15 and 16 are equally far
    // from the centre.
    double dx = x + 0.5 - picture->w / 2.0, dy = y + 0.5 - picture->h / 2.0;
    return std::sqrt(dx * dx + dy * dy);
}

// Colours empty pixels that touch the shape on one of four sides, so the shape itself loses
// nothing. A max_radius of 0 or less sets no limit.
void add_outline(BITMAP *picture, int color, double max_radius)
{
    // Neighbours are read from a copy; read from the picture itself, fresh outline pixels would
    // count as shape and the outline would spread right and down.
    BITMAP *copy = create_bitmap_ex(8, picture->w, picture->h);
    blit(picture, copy, 0, 0, 0, 0, picture->w, picture->h);
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++) {
            if (getpixel(copy, x, y) != 0)
                continue;
            if (max_radius > 0 && distance_from_centre(picture, x, y) > max_radius)
                continue;
            // getpixel gives -1 outside the bitmap, which counts as empty.
            if (getpixel(copy, x - 1, y) > 0 || getpixel(copy, x + 1, y) > 0 ||
                getpixel(copy, x, y - 1) > 0 || getpixel(copy, x, y + 1) > 0)
                _putpixel(picture, x, y, color);
        }
    destroy_bitmap(copy);
}

// Empties pixels whose middle lies beyond radius, given in pixels of the picture. An outline out
// there is cut as well.
void clip_to_circle(BITMAP *picture, double radius)
{
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++)
            if (distance_from_centre(picture, x, y) > radius)
                _putpixel(picture, x, y, 0);
}
