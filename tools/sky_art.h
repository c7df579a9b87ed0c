// The light decorations of the backdrop: a galaxy, a nebula, a comet and
// a bright star.
#ifndef KREL_TOOLS_SKY_ART_H
#define KREL_TOOLS_SKY_ART_H

#include <allegro.h>

BITMAP *make_spiral_galaxy();
BITMAP *make_nebula();
BITMAP *make_comet();
BITMAP *make_bright_star();

#endif
