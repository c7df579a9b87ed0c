// Plays a recording back through the game's own update and collision:
// the clock reads see the recorded values, the ships the recorded
// controls; each second's hash is checked, and a point to jump back to
// is kept at the start of every second played.
#ifndef KREL_PLAYER_H
#define KREL_PLAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "replay/frame_log.h"
#include "replay/record_file.h"

struct RECORDING {
    RECORD_HEADER header;
    std::vector<CHUNK> seconds;
    std::vector<uint32_t> second_ends; // the clock after each second's last frame
    bool ended = false;                // the player quit: the whole game is here
    int32_t end_kills[2] = {0, 0};
    std::string damage; // where the file stops being good; empty if nowhere
    uint64_t file_bytes = 0;
    // A game still being played: its bytes come as they are made, and the
    // replay waits at the last whole chunk instead of ending there.
    bool live = false;
    std::vector<unsigned char> bytes; // every byte come so far
    size_t whole_bytes = 0;           // of them, those of whole chunks read
};

// Reads path whole. False, with the reason, when there is no recording
// to play at all (unreadable, no sound header).
bool read_recording(const std::string &path, RECORDING *recording, std::string *problem);
bool read_recording_bytes(const std::vector<unsigned char> &bytes, RECORDING *recording,
                          std::string *problem);

// Takes bytes of a live recording as they come, reading the chunks they
// complete. False, with what is wrong, for bytes no recorder writes.
bool grow_recording(RECORDING *recording, const unsigned char *bytes, size_t count,
                    std::string *problem);

enum REPLAY_STATE {
    REPLAY_PLAYING,
    REPLAY_ENDED,    // the recording's end: the game was quit here
    REPLAY_STOPPED,  // cut or damaged: the good part is played
    REPLAY_DIVERGED, // the game does not come out as recorded
};

// Seats from the header, the ships made as recorded, the clock at 0.
// The caller has started the game with the header's seed on the shared
// random numbers.
void begin_replay(const RECORDING *recording);

// The frame to play next, or null when the replay is over (see
// replay_state and replay_problem) or, live, until more chunks come.
const FRAME_RECORD *next_replay_frame();

// The game time a frame starts at, as its first read will see it.
uint32_t frame_time(const FRAME_RECORD *frame);

// A frame in two halves around where the game paused: controls, hand-
// overs and respawn; then updates and collisions.
void play_frame_commands(const FRAME_RECORD *frame);
void play_frame_world();

// The whole frame, without a picture.
void play_frame(const FRAME_RECORD *frame);

// Plays on without pictures or sound to the last frame that starts by
// ms, from the nearest point kept before it when ms lies behind.
void seek_replay(uint32_t ms);

REPLAY_STATE replay_state();
const std::string &replay_problem();
// Game time now, in ms.
uint32_t replay_time();

// Lets the clock go back to the counter, for shut-down.
void end_replay();

#endif
