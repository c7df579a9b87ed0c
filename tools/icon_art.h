// The application icon: Player 1's fighter climbing out of a disc of
// starry space, at any size.
#ifndef KREL_TOOLS_ICON_ART_H
#define KREL_TOOLS_ICON_ART_H

#include <allegro.h>

// A size x size picture; colour 0 (outside the disc) is meant to be
// transparent.
BITMAP *make_icon(int size);

#endif
