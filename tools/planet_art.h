// The solid decorations of the backdrop: planets, moons and an asteroid.
#ifndef KREL_TOOLS_PLANET_ART_H
#define KREL_TOOLS_PLANET_ART_H

#include <allegro.h>

BITMAP *make_ocean_planet();
BITMAP *make_ringed_planet();
BITMAP *make_red_planet();
BITMAP *make_grey_moon();
BITMAP *make_ice_moon();
BITMAP *make_ice_giant();
BITMAP *make_lava_world();
BITMAP *make_asteroid();

#endif
