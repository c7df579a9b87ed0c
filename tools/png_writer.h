// Writes PNG files, 8-bit paletted or 24-bit RGB (stored deflate blocks,
// so no compression library is needed).
#ifndef KREL_TOOLS_PNG_WRITER_H
#define KREL_TOOLS_PNG_WRITER_H

#include <cstdint>

#include <allegro.h>

// 0 on success. With zero_transparent, colour 0 is fully transparent.
int save_png(const char *path, BITMAP *picture, const PALETTE pal, bool zero_transparent);

// 0 on success. pixels holds w * h colours 0xRRGGBB, row by row.
int save_png_rgb(const char *path, int w, int h, const uint32_t *pixels);

#endif
