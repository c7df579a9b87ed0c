// One match of the arena: two pilots on the real object code, no window
// and no sound, the game clock advanced a millisecond a step, or a frame's
// length, as a game whose frames take that long would.
#ifndef KREL_ARENA_MATCH_H
#define KREL_ARENA_MATCH_H

#include <cstdint>
#include <string>

#include "replay/record_file.h"

// A computer pilot at level 1..5, or a baseline.
struct ARENA_PILOT {
    std::string name;
    int level;    // 0 for a baseline
    int baseline; // BASELINE_* when level is 0
    int distance; // the kiter's, in pixels
};

// Every pilot the arena knows, by the name its tables give.
extern const ARENA_PILOT arena_pilots[];
extern const int arena_pilot_count;

// The pilot of that name; nullptr for none.
const ARENA_PILOT *find_arena_pilot(const std::string &name);

// A match's start from its seed: no objects, the clock at 0, the game's,
// the pilots' and the baselines' random numbers seeded, the seats
// computer-flown at the pilots' levels, no kills. The ships are not made.
void begin_match(const ARENA_PILOT *const pilots[2], uint32_t seed);

// The controls of this ms, as a frame reads them, with the baselines'
// own in place of the seats' for a side a baseline flies.
void read_match_controls(const ARENA_PILOT *const pilots[2]);

// How each side handled its controls while its ship was on the field.
struct CONTROL_HABITS {
    uint32_t flying_ms;
    uint32_t idle_ms;      // holding no control at all
    uint32_t thrust_flips; // forwards after reverse or back again
    uint32_t turn_flips;   // left after right or back again
};

struct MATCH_RESULT {
    int32_t kills[2]; // scored by Player 1's and Player 2's side
    CONTROL_HABITS habits[2];
    double game_seconds;
    double cpu_seconds;
};

// Plays ms of game time from the game's starting places; who flies Player
// 1's ship and who Player 2's. Needs the object kinds and game data set up.
// With a record path, the match is also kept there for krel --replay,
// under the header given (its seed, levels and start are filled in).
// A frame_ms above 1 reads the controls and steps the world once a frame
// of that many ms (frame k at k * frame_ms, rounded), as at 60 frames a
// second with 16.67.
MATCH_RESULT play_match(const ARENA_PILOT &player1, const ARENA_PILOT &player2, uint32_t ms,
                        uint32_t seed, const std::string &record_path = "",
                        const RECORD_HEADER &header = RECORD_HEADER(), double frame_ms = 1);

#endif
