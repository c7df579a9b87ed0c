// What the unit tests share: Allegro started without a display, the
// build's krel.dat, and an allocator that fails on demand.
#ifndef KREL_TEST_SUPPORT_H
#define KREL_TEST_SUPPORT_H

#include <allegro.h>

// Loads the build's krel.dat into game_data once; later calls return it.
DATAFILE *test_game_data();

// The n-th call of malloc from now on (1 = the next one) returns null,
// and every call after it too until stop_failing_malloc().
void fail_nth_malloc(int n);
void stop_failing_malloc();

#endif
