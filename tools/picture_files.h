// Pictures as image tools write them. The size comes from the header
// alone, so that a huge picture is refused before its pixels take memory;
// BMPs are decoded here, every kind such tools write (palette of 1, 4 or
// 8 bits, run-length compressed or not, 16, 24 or 32 bits with or without
// colour masks, every header from OS/2's to V5), since Allegro's loader
// knows only some and does not keep run-length rows inside the picture.
#ifndef KREL_TOOLS_PICTURE_FILES_H
#define KREL_TOOLS_PICTURE_FILES_H

#include <string>

#include <allegro.h>

// "" with the width and height that the header of the BMP or PNG at path
// gives, or what is wrong with it.
std::string picture_file_size(const std::string &path, bool png, int *w, int *h);

// The BMP at path: 8-bit with its palette in pal for palette kinds, else
// 32-bit with *alpha set where the file's alpha says something; nullptr
// with *problem otherwise.
BITMAP *load_bmp_picture(const std::string &path, PALETTE pal, bool *alpha, std::string *problem);

#endif
