// The game clock: milliseconds of game time, advanced by the library's
// timer in a local game and set by the caller in a headless or network one.
#ifndef KREL_CLOCK_H
#define KREL_CLOCK_H

#include <atomic>
#include <cstdint>

// Advanced by the library's timer thread, so atomic.
extern std::atomic<uint32_t> game_clock;

// The timer callback: one millisecond.
void tick();

#endif
