// The order of the decorations in the file.
#include "decor_art.h"

#include "planet_art.h"
#include "sky_art.h"

namespace {

// Pairs the drawing function of each decoration with its name in one table, so that a number gives
// a matching picture and name.
struct DECORATION {
    const char *name;
    BITMAP *(*make)();
};

const DECORATION decorations[DECORATION_COUNT] = {
    {"OCEAN_PLANET", make_ocean_planet},
    {"RINGED_PLANET", make_ringed_planet},
    {"RED_PLANET", make_red_planet},
    {"GREY_MOON", make_grey_moon},
    {"ICE_MOON", make_ice_moon},
    {"SPIRAL_GALAXY", make_spiral_galaxy},
    {"NEBULA", make_nebula},
    {"ASTEROID", make_asteroid},
    {"COMET", make_comet},
    {"ICE_GIANT", make_ice_giant},
    {"LAVA_WORLD", make_lava_world},
    {"BRIGHT_STAR", make_bright_star},
};

} // namespace

// n is used as it comes and must lie in 0..DECORATION_COUNT - 1.
BITMAP *make_decoration(int n)
{
    return decorations[n].make();
}

const char *decoration_name(int n)
{
    return decorations[n].name;
}
