// The library's bitmap and sprite makers behind the game's allocation hook
// (core/alloc.h), so that a test can make each of them fail.
#ifndef KREL_BITMAPS_H
#define KREL_BITMAPS_H

#include <allegro.h>

#include "core/alloc.h"

inline BITMAP *game_create_bitmap(int w, int h)
{
    return allocation_allowed() ? create_bitmap(w, h) : nullptr;
}

inline BITMAP *game_create_bitmap_ex(int depth, int w, int h)
{
    return allocation_allowed() ? create_bitmap_ex(depth, w, h) : nullptr;
}

inline BITMAP *game_create_sub_bitmap(BITMAP *parent, int x, int y, int w, int h)
{
    return allocation_allowed() ? create_sub_bitmap(parent, x, y, w, h) : nullptr;
}

inline RLE_SPRITE *game_get_rle_sprite(BITMAP *bitmap)
{
    return allocation_allowed() ? get_rle_sprite(bitmap) : nullptr;
}

#endif
