// Player 1's light fighter and Player 2's heavy cruiser, facing right,
// as game pictures and as shapes that draw at any size and heading.
#ifndef KREL_TOOLS_SHIP_ART_H
#define KREL_TOOLS_SHIP_ART_H

#include <allegro.h>

#include "canvas.h"

// Picture boxes; the ships stay inside the circle inscribed in them,
// since the game draws them turned about their centres.
enum { SHIP1_BOX = 29, SHIP2_BOX = 35 };

BITMAP *make_ship1_picture(bool thrust);
BITMAP *make_ship2_picture(bool thrust);

// In art units of one game pixel, centred on the canvas origin.
void draw_ship1(CANVAS *canvas, bool thrust);
void draw_ship2(CANVAS *canvas, bool thrust);

#endif
