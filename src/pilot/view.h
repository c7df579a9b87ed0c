// What a player can see of the field at one moment: both ships where
// they are drawn, with their headings, health bars, and the speeds and
// fire times a watcher learns from successive looks, and every shot with
// how long it may still fly. Nothing comes from the objects' own clocks
// or the game's random numbers.
#ifndef KREL_PILOT_VIEW_H
#define KREL_PILOT_VIEW_H

#include <cstdint>

enum { VIEW_SHOTS = 48 };

struct SEEN_SHIP {
    bool present;
    int32_t x, y;
    int angle;
    int32_t speed;      // tenths of a pixel a move, from its picture's last jump
    int32_t hit_points; // as its health bar shows
    uint32_t last_move; // when its picture was last seen to jump
    uint32_t moved_at;  // when it last moved: at the look before that jump
    uint32_t last_fire; // when its shots were last seen leaving it
    uint32_t since;     // when it was first seen on the field this time
    // The game's pace as watched: a slow machine's frames move each thing
    // at most once a frame, so a ship moves every move_ms, its shots every
    // shot_step_ms, and a new shot first moves a frame after it leaves.
    uint32_t move_ms;
    uint32_t shot_step_ms;
    uint32_t shot_first_ms;
};

struct SEEN_SHOT {
    int32_t x, y;
    int32_t speed;
    int angle;
    int side;         // 0: Player 1's, 1: Player 2's
    uint32_t gone_by; // the latest time it can still be in flight
};

struct PILOT_VIEW {
    uint32_t at;
    SEEN_SHIP ships[2];
    SEEN_SHOT shots[VIEW_SHOTS];
    int shot_count;
};

// The shots one watcher has seen before, to tell a new shot (just fired)
// from an old one.
enum { REMEMBERED_SHOTS = 64 };

struct SHOT_MEMORY {
    const void *object;
    int32_t x, y;
    uint32_t first_seen;
    uint32_t moved_at;
    bool seen_moving; // moved_at is known
};

// How often something moves, in ms, from the times between its moves:
// the middle of the last three readings, evened out over a few.
struct PACE_READING {
    double ms;
    double last[2];
    bool read; // anything has been timed yet
};

struct WATCHER {
    SHOT_MEMORY shots[REMEMBERED_SHOTS];
    int shot_count;
    SEEN_SHIP ships[2]; // as at the last look
    bool looked;
    uint32_t looked_at;
    bool paced; // the readings below have begun
    PACE_READING frames, moves[2], shot_steps[2];
};

void forget_everything(WATCHER *watcher);

// Looks at the field now; the watcher learns which shots are new and how
// far the ships' pictures jumped since its last look.
void look_at_field(WATCHER *watcher, PILOT_VIEW *view);

#endif
