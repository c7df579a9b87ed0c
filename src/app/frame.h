// The quit flag, the command keys and one frame of the local loop.
#ifndef KREL_FRAME_H
#define KREL_FRAME_H

extern unsigned char quit_game;
// The COMMAND_ bits of what handle_commands did this frame, for a recording.
extern unsigned char frame_commands;

void handle_commands();

// The eight steps of one frame; nonzero ends the loop.
int run_frame();

#endif
