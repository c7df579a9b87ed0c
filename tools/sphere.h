// Paints lit spheres pixel by pixel: the base of every planet and moon.
#ifndef KREL_TOOLS_SPHERE_H
#define KREL_TOOLS_SPHERE_H

#include <allegro.h>

#include <functional>

#include "palette.h"

// What the surface looks like at a point of the unit sphere: its ramp,
// how bright it is in full light (0..1), and light of its own (0..1)
// that shows on the night side too.
struct SURFACE {
    const RAMP *ramp;
    double albedo;
    double glow;
};

// x right, y down, z towards the viewer, all on the unit sphere.
typedef std::function<SURFACE(double x, double y, double z)> SURFACE_FN;

struct SPHERE_LIGHT {
    double x, y, z; // direction towards the sun, normalised by the painter
    double ambient; // light on the night side
    double rim;     // atmosphere glow near the edge, 0 for none
};

// The light the decorations share: from the upper left, a little in front.
SPHERE_LIGHT default_light();

void paint_sphere(BITMAP *picture, double cx, double cy, double radius, const SURFACE_FN &surface,
                  const SPHERE_LIGHT &light);

// Turns a point about the x axis (tilt) and then the y axis (spin).
void turn_point(double *x, double *y, double *z, double tilt, double spin);

#endif
