// The shots: Player 1's small bright bolts and Player 2's heavy shells,
// each with a dimmer picture for the end of its life.
#ifndef KREL_TOOLS_SHOT_ART_H
#define KREL_TOOLS_SHOT_ART_H

#include <allegro.h>

enum { SHOT1_BOX = 5, SHOT2_BOX = 13 };

BITMAP *make_shot1_picture(bool fading);
BITMAP *make_shot2_picture(bool fading); // faces right; drawn turned

#endif
