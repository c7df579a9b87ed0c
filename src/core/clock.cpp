/*
 * Holds the shared game clock and the callback that advances it.
 */
#include "core/clock.h"

#include <allegro.h>

GAME_CLOCK game_clock;
CLOCK_READER clock_reader = nullptr;

void tick()
{
    game_clock.count.fetch_add(1, std::memory_order_relaxed);
}
END_OF_FUNCTION(tick)
