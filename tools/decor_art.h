// The twelve decorations that the backdrop scatters over the stars.
#ifndef KREL_TOOLS_DECOR_ART_H
#define KREL_TOOLS_DECOR_ART_H

#include <allegro.h>

enum { DECORATION_COUNT = 12 };

// Decoration n (0..11), and a short name for it such as "COMET".
BITMAP *make_decoration(int n);
const char *decoration_name(int n);

#endif
