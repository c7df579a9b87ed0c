// The quit flag, the command keys and one frame of the local loop.
#ifndef KREL_FRAME_H
#define KREL_FRAME_H

#include <atomic>

// Set by Esc, and from outside the frame by the window's close button
// and by SIGTERM and SIGINT; both games end when they read it.
extern std::atomic<unsigned char> quit_game;

void handle_commands();

// The eight steps of one frame; nonzero ends the loop.
int run_frame();

#endif
