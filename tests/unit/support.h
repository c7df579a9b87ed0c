// What the unit tests share: Allegro started without a display, the
// build's krel.dat, and the game's allocations failing on demand.
#ifndef KREL_TEST_SUPPORT_H
#define KREL_TEST_SUPPORT_H

#include <allegro.h>

#include "core/alloc.h"

// Loads the build's krel.dat into game_data once; later calls return it.
DATAFILE *test_game_data();

#endif
