// A drawing surface several times finer than the picture it becomes, in
// art units that can be scaled and turned, so that art made of shaded
// shapes gets clean edges and can be drawn at any size and heading.
#ifndef KREL_TOOLS_CANVAS_H
#define KREL_TOOLS_CANVAS_H

#include <allegro.h>

#include <functional>
#include <vector>

#include "palette.h"

struct POINT2 {
    double x, y;
};

// Brightness 0..1 of a shape at art-unit point (u, v).
typedef std::function<double(double u, double v)> SHADER;

struct CANVAS {
    BITMAP *fine; // palette indices, ss x ss samples per pixel
    BITMAP *mask; // scratch for polygon fills
    int ss;
    double scale;        // fine pixels per art unit
    double cos_a, sin_a; // heading of the art, clockwise on the screen
    double centre_x, centre_y;
};

// A w x h picture whose centre is art point (0, 0); pixels_per_unit sets
// the size, heading (256 to a full turn) turns the art clockwise.
CANVAS *create_canvas(int w, int h, int ss, double pixels_per_unit, double heading);
void destroy_canvas(CANVAS *canvas);

void canvas_polygon(CANVAS *canvas, const std::vector<POINT2> &points, const RAMP &ramp,
                    const SHADER &shader);
void canvas_flat_polygon(CANVAS *canvas, const std::vector<POINT2> &points, int color);
void canvas_ellipse(CANVAS *canvas, double x, double y, double rx, double ry, const RAMP &ramp,
                    const SHADER &shader);
void canvas_flat_ellipse(CANVAS *canvas, double x, double y, double rx, double ry, int color);
// A thick line with round ends.
void canvas_line(CANVAS *canvas, double x1, double y1, double x2, double y2, double width,
                 int color);
// A soft light, brightest (peak) at its centre; it only brightens pixels
// that are empty or already of its ramp.
void canvas_glow(CANVAS *canvas, double x, double y, double rx, double ry, const RAMP &ramp,
                 double peak);

// Shade t (0..1) of a ramp at pixel (x, y), dithered between the two
// nearest shades; on a canvas the resolve averages it into finer steps.
int dithered_color(const RAMP &ramp, double t, int x, int y);

// The finished picture: each pixel the majority colour family of its
// samples, at their mean shade, or 0 when most samples are empty.
BITMAP *resolve_canvas(const CANVAS *canvas);

// A one-pixel rim of colour round every visible pixel, kept within
// max_radius of the picture's centre (0: no limit).
void add_outline(BITMAP *picture, int color, double max_radius);

// Empties every pixel whose centre is further than radius from the
// picture's centre.
void clip_to_circle(BITMAP *picture, double radius);

#endif
