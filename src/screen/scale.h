// The last step to the screen: the game's 640x480 picture enlarged by a
// whole number, each pixel a sharp block, and centred. The game draws,
// moves and measures in its own pixels; only the copies to and from the
// screen know the scale.
#ifndef KREL_SCALE_H
#define KREL_SCALE_H

#include <allegro.h>

#include "core/world.h"

enum {
    GAME_W = VIEW_W / WORLD_UNITS_PER_PIXEL,
    GAME_H = VIEW_H / WORLD_UNITS_PER_PIXEL,
    LARGEST_SCALE = 8
};

// Where the picture lies on the screen: game pixel (x, y) is the block
// of scale x scale screen pixels at (x * scale + left, y * scale + top).
struct PICTURE_PLACE {
    int scale;
    int left;
    int top;
};
extern PICTURE_PLACE picture_place;

// The largest scale, up to LARGEST_SCALE, whose picture fits in w x h;
// 1 when not even the picture itself fits.
int largest_scale(int w, int h);

// The picture at this scale in the middle of a w x h screen.
void place_picture(int scale, int screen_w, int screen_h);

// Copies the w x h rectangle of source at (sx, sy) onto dest at (dx, dy),
// every pixel a scale x scale block, clipped like blit. 8-bit memory
// bitmaps (any at scale 1).
void scaled_blit(BITMAP *source, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h,
                 int scale);

// The w x h rectangle of source at (sx, sy) onto the screen where the
// picture's (x, y) lies; the part outside the source is left out.
void show_game_rect(BITMAP *source, int sx, int sy, int x, int y, int w, int h);

// Releases what show_game_rect keeps between copies.
void free_scaling();

// What the screen shows of the picture's rectangle at (x, y), one pixel
// of each block, into dest at (0, 0).
void read_game_rect(BITMAP *dest, int x, int y, int w, int h);

#endif
