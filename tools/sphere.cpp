// Lambert light with a soft terminator, dithered into the surface's ramp.
#include "sphere.h"

#include <cmath>

#include "canvas.h"

// Shades a ball from a surface callback and one light. For each pixel inside the disc,
// paint_sphere rebuilds the point on the unit sphere, asks the callback for that point's ramp,
// albedo and glow, and turns the resulting brightness into a dithered palette colour. turn_point
// rotates such points in place.
SPHERE_LIGHT default_light()
{
    return {-0.62, -0.48, 0.62, 0.06, 0.0};
}

void turn_point(double *x, double *y, double *z, double tilt, double spin)
{
    // All results go into temporaries first, because each formula still needs the unrotated
    // coordinates.
    double y1 = *y * std::cos(tilt) - *z * std::sin(tilt);
    double z1 = *y * std::sin(tilt) + *z * std::cos(tilt);
    double x2 = *x * std::cos(spin) + z1 * std::sin(spin);
    double z2 = -*x * std::sin(spin) + z1 * std::cos(spin);
    *x = x2;
    *y = y1;
    *z = z2;
}

void paint_sphere(BITMAP *picture, double cx, double cy, double radius, const SURFACE_FN &surface,
                  const SPHERE_LIGHT &light)
{
    double norm = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
    double lx = light.x / norm, ly = light.y / norm, lz = light.z / norm;
    int x0 = (int)std::floor(cx - radius), x1 = (int)std::ceil(cx + radius);
    int y0 = (int)std::floor(cy - radius), y1 = (int)std::ceil(cy + radius);
    for (int py = y0; py <= y1; py++)
        for (int px = x0; px <= x1; px++) {
            double x = (px + 0.5 - cx) / radius, y = (py + 0.5 - cy) / radius;
            double d2 = x * x + y * y;
            if (d2 > 1)
                continue;
            // Height of the near half of the sphere; the test above keeps the root's argument from
            // going negative.
            double z = std::sqrt(1 - d2);
            SURFACE s = surface(x, y, z);
            double lambert = x * lx + y * ly + z * lz;
            // A soft terminator: the light fades in over a band.
            double day = lambert > 0.15 ? lambert : 0.15 * std::exp((lambert - 0.15) * 6);
            // Ambient fills only what daylight leaves, so full day gives exactly the albedo.
            double t = s.albedo * (light.ambient + (1 - light.ambient) * day);
            t += light.rim * std::pow(1 - z, 3) * (0.25 + std::max(0.0, lambert));
            t = std::max(t, s.glow);
            putpixel(picture, px, py, dithered_color(*s.ramp, t, px, py));
        }
}
