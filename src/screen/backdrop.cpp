/*
 * Paints 320 stars and then 8 decorations over them, all from rand(), so the same seed and the
 * same draws before it give the same picture.
 */
#include "screen/backdrop.h"

#include <cstdlib>

#include "data/resources.h"
#include "screen/dirty.h"

enum { STAR_COUNT = 320, DECORATION_COUNT = 8, DECORATION_CHOICES = 12 };

// The buffer has the screen's size, so its own width and height stand
// for SCREEN_W and SCREEN_H.
int make_backdrop()
{
    const int width = double_buffer->w;
    const int height = double_buffer->h;

    clear(double_buffer);

    for (int i = 0; i < STAR_COUNT; i++) {
        // One of six colours, 242 to 247.
        int colour = 247 - rand() % 6;
        int row = rand() % height;
        int column = rand() % width;
        putpixel(double_buffer, column, row, colour);
    }

    for (int i = 0; i < DECORATION_COUNT; i++) {
        int entry = DECOR_00 + rand() % DECORATION_CHOICES;
        BITMAP *picture = static_cast<BITMAP *>(game_data[entry].dat);
        // Puts the picture's centre on the screen, so up to half of it may hang over an edge.
        int top = rand() % height - picture->h / 2;
        int left = rand() % width - picture->w / 2;
        draw_sprite(double_buffer, picture, left, top);
    }

    return 0;
}
