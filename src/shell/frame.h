// The game clock and its timer callback, the quit flag, the command keys
// and one frame of the loop.
#ifndef KREL_FRAME_H
#define KREL_FRAME_H

#include <atomic>
#include <cstdint>

// Advanced by the library's timer thread, so atomic.
extern std::atomic<uint32_t> game_clock;
extern unsigned char quit_game;

void tick();
void handle_commands();

// The eight steps of one frame; nonzero ends the loop.
int run_frame();

#endif
