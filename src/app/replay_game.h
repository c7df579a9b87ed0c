// Watching a recording in the game's window: the recorded frames at
// their game times, with keys to jump, change speed, pause and look.
#ifndef KREL_REPLAY_GAME_H
#define KREL_REPLAY_GAME_H

#include <string>

#include "app/options.h"
#include "replay/player.h"

// Starts the game for options.replay_file and plays it; the exit status.
int play_replay(const char *argv0, GAME_OPTIONS options);

// Reads options->replay_file and takes the seed and the pilots from it;
// false, said on stderr, when it is no recording this version can play.
bool read_replay_file(GAME_OPTIONS *options, RECORDING *recording);

// Why the started game's resource file is not the recorded one, or empty.
std::string data_problem(const char *argv0, const GAME_OPTIONS &options,
                         const RECORD_HEADER &header);

// The shared random numbers as the recorded game began them, once the
// world is started.
void seed_replay_random(const RECORD_HEADER &header);

// The line for how the replay ended, on stdout, and the exit status.
int replay_end_status(const RECORDING &recording, const char *path);

// Starts recording a local game into options.record_file; the clock as
// it reads now goes in as the ships' time of making. False, said on
// stderr, when the file cannot be written.
bool begin_local_recording(const char *argv0, const GAME_OPTIONS &options);

#endif
