// The 64 explosion pictures, computed at start-up from a particle burst.
#ifndef KREL_EXPLOSION_FRAMES_H
#define KREL_EXPLOSION_FRAMES_H

#include <allegro.h>

enum { EXPLOSION_FRAME_COUNT = 64, EXPLOSION_FRAME_SIZE = 80 };

extern RLE_SPRITE *explosion_frames[EXPLOSION_FRAME_COUNT];

void make_explosion_frames();
void free_explosion_frames();

#endif
