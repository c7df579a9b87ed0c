// Watching a recording in the game's window: the recorded frames at
// their game times, with keys to jump, change speed, pause and look.
#ifndef KREL_REPLAY_GAME_H
#define KREL_REPLAY_GAME_H

#include "app/options.h"

// Starts the game for options.replay_file and plays it; the exit status.
int play_replay(const char *argv0, GAME_OPTIONS options);

// Starts recording a local game into options.record_file; the clock as
// it reads now goes in as the ships' time of making. False, said on
// stderr, when the file cannot be written.
bool begin_local_recording(const char *argv0, const GAME_OPTIONS &options);

#endif
