// Writes 8-bit paletted pictures as PNG files (stored deflate blocks, so
// no compression library is needed).
#ifndef KREL_TOOLS_PNG_WRITER_H
#define KREL_TOOLS_PNG_WRITER_H

#include <allegro.h>

// 0 on success. With zero_transparent, colour 0 is fully transparent.
int save_png(const char *path, BITMAP *picture, const PALETTE pal, bool zero_transparent);

#endif
