// Following ships and shots forward by the game's own motion rules: the
// field's wrap, the headings of 256 to a turn, each kind's speed, update
// period and life, and where the guns place their shots; at the pace the
// ships and shots were seen to move.
#ifndef KREL_PILOT_PREDICT_H
#define KREL_PILOT_PREDICT_H

#include <cstdint>

#include "pilot/view.h"

struct OBJECT;

// The numbers of one player's ship and shots, from the game's own tables.
struct SIDE_RULES {
    uint32_t ship_step_ms; // a ship moves once in this many ms, or a frame when slower
    uint32_t shot_step_ms;
    uint32_t fire_wait_ms; // a shot may leave once this long has passed
    uint32_t shot_life_ms;
    int32_t ram_damage; // to the other ship at each pass that they touch
    int32_t shot_damage;
    int32_t shot_speed;
    int32_t ship_radius_sq;
    int32_t shot_radius_sq;
    int turn_step;
    int thrust_step;
    int speed_limit;
};

// Filled from the kinds' initialisers; needs the object kinds set up.
const SIDE_RULES &side_rules(int player);

// b - a on the wrapping field, the nearer way round.
inline int32_t field_offset(int32_t a, int32_t b, int32_t period)
{
    int32_t d = b - a;
    // Nearly always within a period and a half: no division needed.
    if (d > period / 2 && d <= period + period / 2)
        return d - period;
    if (d < -period / 2 && d >= -period - period / 2)
        return d + period;
    d %= period;
    if (d > period / 2)
        d -= period;
    if (d < -period / 2)
        d += period;
    return d;
}

// The heading, of 256 to a turn, that points along dx, dy.
int heading_along(double dx, double dy);

// How far, and which way, heading a must turn to reach b: -128..127.
inline int heading_gap(int a, int b)
{
    return static_cast<signed char>(static_cast<unsigned char>(b - a));
}

// A ship's path as the pilot expects it: from where it is at `at`, move
// by move, keeping its speed and turning the same share of a turn each
// move; positions unwrapped (the game wraps them onto the field).
enum { TRACK_MOVES = 160 };

struct TRACK {
    uint32_t at;
    double first_move; // ms after at of its next move
    double step_ms;
    int moves;                                     // how many moves it follows
    double x[TRACK_MOVES + 1], y[TRACK_MOVES + 1]; // x[k]: after k moves
};

// The path of a ship seen at `at` with the measured turn, in 256ths of a
// turn a move (0: straight on), a move every ship.move_ms.
void make_track(TRACK *track, const SEEN_SHIP &ship, uint32_t at, double first_move, double turn,
                int moves = TRACK_MOVES);

// What a pursuer chases: a ship at (x, y) on the field at the track's
// start, going straight on at (vx, vy) tenths of a pixel a ms; with a
// shot speed (tenths a ms) it aims where its shots would meet it.
struct PURSUED {
    double x, y;
    double vx, vy;
    double shot_v; // 0: aims at where the ship is
};

// The path of a ship seen at `at` that turns toward the pursued ship's
// place each move, as fast as it can, and flies straight on once its
// nose is on it: the curve of a ship chasing another. Only the first
// `moves` moves are followed.
void make_pursuit_track(TRACK *track, const SEEN_SHIP &ship, int player, uint32_t at,
                        double first_move, const PURSUED &pursued, int moves = TRACK_MOVES);

// The path of a ship that keeps its heading and speed, seen at `at`, its
// next move a step later.
TRACK straight_track(const SEEN_SHIP &ship, uint32_t at);

// Where the ship on the track is ms after the track's start, smoothly
// between its moves.
// Inline: the plans ask it at every move they fly.
inline void track_position(const TRACK &track, double ms, double *x, double *y)
{
    double moves = (ms - track.first_move) / track.step_ms + 1;
    if (moves <= 0) {
        *x = track.x[0];
        *y = track.y[0];
        return;
    }
    if (moves >= track.moves) {
        *x = track.x[track.moves];
        *y = track.y[track.moves];
        return;
    }
    int k = static_cast<int>(moves);
    double f = moves - k;
    *x = track.x[k] + f * (track.x[k + 1] - track.x[k]);
    *y = track.y[k] + f * (track.y[k + 1] - track.y[k]);
}

// Moves a shot or ship as that many calls of move_object would, the long
// straight stretches between the field's edges at once.
void move_steps(OBJECT *obj, int steps);

// The heading that puts shots leaving the shooter's guns at fire_at, from
// where the shooter is, on the target's path; false when the target is out
// of reach. Shots fly straight at their kind's speed.
bool lead_heading(const SEEN_SHIP &shooter, int player, const TRACK &target, uint32_t fire_at,
                  int *heading);

// Whether shots fired at fire_at from where the shooter is, at the given
// heading, touch the target on its path; the shots are made and moved
// exactly as the game makes and moves them. Touching counts within the
// share `reach` of the touching distance, and only within most_flight ms
// of fire_at (their whole life if that is longer).
bool shots_would_hit(const SEEN_SHIP &shooter, int player, int heading, const TRACK &target,
                     uint32_t fire_at, double reach, uint32_t most_flight = UINT32_MAX);

// How far something moves in one ms, in tenths of a pixel, when it steps
// like this ship or shot.
void step_velocity(int32_t x, int32_t y, int32_t speed, int angle, uint32_t step_ms, double *vx,
                   double *vy);

#endif
