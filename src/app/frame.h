// The quit flag, the local game's answer to the command keys
// (app/commands.h) and one frame of the local loop.
#ifndef KREL_FRAME_H
#define KREL_FRAME_H

#include <atomic>

// Set by Esc, and from outside the frame by the window's close button
// and by SIGTERM and SIGINT; both games end when they read it.
extern std::atomic<unsigned char> quit_game;
// Set when a local game's window (--window) loses the focus, which
// releases every key: the frame pauses unless the window has the focus
// again by then.
extern std::atomic<unsigned char> focus_lost;
extern std::atomic<unsigned char> window_focused;
// The RECORDED_ bits of what handle_commands did this frame, for a recording.
extern unsigned char frame_commands;

void handle_commands();

// The eight steps of one frame; nonzero ends the loop.
int run_frame();

#endif
