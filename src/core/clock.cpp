#include "core/clock.h"

#include <allegro.h>

std::atomic<uint32_t> game_clock{0};

void tick()
{
    game_clock.fetch_add(1, std::memory_order_relaxed);
}
END_OF_FUNCTION(tick)
