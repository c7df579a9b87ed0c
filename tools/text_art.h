// The text pictures: the pause panel and the prompt to bring a ship back,
// both made from Allegro's built-in font.
#ifndef KREL_TOOLS_TEXT_ART_H
#define KREL_TOOLS_TEXT_ART_H

#include <allegro.h>

BITMAP *make_pause_picture();
BITMAP *make_respawn_picture();

#endif
