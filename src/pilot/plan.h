// The plans the pilot weighs: what threatens its ship over the moves
// ahead, what its shots may gain, and what each way of flying those
// moves is worth. The pilot fills a SITUATION from what it sees, then
// flies each plan through it.
#ifndef KREL_PILOT_PLAN_H
#define KREL_PILOT_PLAN_H

// <cmath> before the library's header (through objects/ship.h): after
// its fixed-point sqrt, std::sqrt on a double is a call into the maths
// library instead of one instruction.
#include <cmath>
#include <cstdint>

#include "objects/ship.h"
#include "pilot/predict.h"
#include "pilot/view.h"

// Something on the field that may hit the pilot's ship: where it is
// now from the ship, how it moves, until when, and what it costs.
struct THREAT {
    double x, y;        // from the pilot's ship now, tenths of a pixel
    double vx, vy;      // tenths of a pixel per ms
    double from, until; // ms from now
    double touch_sq;
    int32_t damage;
    double weight;       // how sure it is to come
    uint64_t near_moves; // bit k: within reach of the ship's k-th move ahead
    // A next volley led at the ship's course now, kept to judge its own
    // shots by: the plans fear it led at their own course instead.
    bool led_at_now;
};

enum { MOST_VOLLEYS_FORESEEN = 3, MAX_THREATS = VIEW_SHOTS + MOST_VOLLEYS_FORESEEN * MOST_GUNS };

// One way of flying the next moves: a turn and a thrust held throughout.
enum { TURN_TOWARD_AIM, TURN_LEFT, TURN_RIGHT, TURN_NONE, TURN_MODES };
// Or toward the aim until the guns bear, then hard one way, off the line
// the other ship fires along: a ship that must turn its nose onto a
// charging fighter to fire, and then out of its pairs' way, has no one
// turn to hold for the whole look ahead.
enum { BREAK_LEFT = TURN_MODES, BREAK_RIGHT, ALL_TURN_MODES };
enum { THRUST_FORWARD, THRUST_NONE, THRUST_REVERSE, THRUST_MODES };

// Moves of the ship looked ahead: about 0.4 s, long enough to get out of
// the way of the slow heavy shots. An even number: the plans test two
// moves at a time.
enum { LOOK_AHEAD_MOVES = 36 };

// The share of the touching distance a shell may pass beside the target
// and still count as a chance.
inline constexpr double SHELL_MARGIN = 0.8;

// How far off each ship likes to fight: the fighter with room to slip
// the slow heavy shots; the cruiser hardly nearer, since closing on the
// quicker ship only starts a chase round the field that neither wins.
inline constexpr double LIKED_RANGE[2] = {2600, 2500};

// Nearer than this, in tenths of a pixel, a pilot that holds long shots
// does; farther, where a kiter keeps, every shot is a long one.
inline constexpr double NEAR_SHOT_RANGE = 2500;

// What a plan pays per tenth of a pixel it ends off the liked range.
inline constexpr double RANGE_COST = 0.04;

// How the pilot weighs its chances, each pair by ship, fighter first.
struct TACTICS {
    // Per 256th of a turn off the lead at the end: the cruiser's one shot
    // kills, and it turns slowly, so its aim is worth more.
    double aim_cost[2];
    // What a plan gains that brings the guns to bear on the other ship
    // once they are ready, before anything ends it: the cruiser's one
    // shell kills, so a plan that keeps dodging the fighter's pairs and
    // never turns its nose on the fighter only waits to be rammed.
    double shell_gain[2];
    // What a hit that leaves the ship flying costs, as a share of losing
    // it for each share of its hit points the hit takes.
    double hurt_share;
    // While the other ship's own shots come, how near its middle a shot
    // must pass before the pilot fires, as a share of the touching
    // distance: a shot that passes off the middle meets them.
    double fire_reach_under_fire[2];
    // Whether, within NEAR_SHOT_RANGE of the other ship, it holds a shot
    // that would meet it only a reload or more later than one sent
    // straight at where it is now: such a shot is staked on a guess of
    // where a ship turning onto the pilot's will be a second on, and the
    // gun held is ready when that ship comes in.
    bool holds_long_shots[2];
    int volleys;      // how many of the other ship's next volleys it fears
    bool led_volleys; // whether it fears them led at where its ship goes
    // Whether, once a shot of its own that kills is sure to strike, it
    // stops aiming and only gets out of the way of what is still coming.
    bool trusts_hits;
    // Whether it reads a chase in the other ship's path: a ship that
    // keeps turning its nose onto the pilot's ship flies a curve no
    // steady turn follows, and its small turns either way while on its
    // aim, watched over a few moves, look like a turn it never makes.
    bool reads_chase;
    // How long a shot may fly to its lead before the aim counts for less,
    // in ms, and a lead far off may be taken either way round the field;
    // 0: the aim always counts as much, the nearest way round.
    double sure_flight_ms[2];
    // Whether it weighs the plans that break off once the guns bear.
    bool breaks_off;
    // Whether, while the other ship is gone, it backs away at full speed,
    // turning as its plans would: only the cruiser.
    bool backs_while_gone[2];
};

// A row for the handicapped levels, a row for the best pilot.
extern const TACTICS tactics[2];

struct FORESEEN_VOLLEY {
    int move;      // the pilot's move ahead it leaves at or just before
    double ms;     // from now
    double fx, fy; // the other ship then, from the pilot's ship now
    int most_turn; // how far the other ship can turn its nose by then
};

struct SITUATION {
    int player;
    const TACTICS *tactics;
    const SIDE_RULES *mine;
    const SIDE_RULES *theirs;
    SEEN_SHIP me;
    SEEN_SHIP foe;
    double foe_x, foe_y; // from the pilot's ship now
    TRACK foe_track;     // where the other ship goes, on the field
    double first_move;   // ms from now to its next move
    double guns_ready;   // ms from now until its guns may fire
    double shot_reach;   // how far its shots fly, tenths of a pixel
    // That reach, of what it is when the game runs at full pace: shots
    // move once a frame, so slow frames shorten it, and the ranges the
    // pilot fights at with it.
    double reach_share;
    // The shot speed its plans lead by, tenths of a pixel a ms: the full
    // pace's. Slower shots than the other ship may never meet it, and the
    // guesses of their flight run off along its course: aiming where
    // they would meet it, the level 5 fighter scored 24 times in 15
    // minutes on the chaser at 60 frames a second, instead of 170.
    double aim_shot_v;
    double shot_touch; // how near a shot passing the other ship hits it
    THREAT threats[MAX_THREATS];
    int threat_count;
    // The other ship's next volleys, when they are led at the plan's own
    // course as it flies when they leave: a shooter who leads aims at the
    // course it sees then, not the one the pilot's ship flies now.
    FORESEEN_VOLLEY volleys[MOST_VOLLEYS_FORESEEN];
    int volley_count;
    // The threats near each pair of moves ahead, the plans' tests: a
    // pilot under a stream of shots has many, but few near any one pair.
    unsigned char near_pair[LOOK_AHEAD_MOVES / 2][MAX_THREATS];
    int near_pair_count[LOOK_AHEAD_MOVES / 2];
    int aim; // heading to aim at now
    bool leads;
    double liked_range;
    double range_cost; // a plan's, per tenth of a pixel it ends off the liked range
    double foresight;
    uint32_t seed;
    int overlooks;
    unsigned char last_turn; // the turn the pilot last held
    // ms from now until a shot of its own already flying strikes the
    // other ship, which is then as good as gone; past the look ahead when
    // none will.
    double foe_doomed_at;
    // Where a shot leaving at each move ahead meets the other ship, from
    // the pilot's ship now: the plans' own places change it too little
    // to be worth working out again for each. Only at the moves where the
    // plans test their aim (find_leads).
    double lead_x[LOOK_AHEAD_MOVES], lead_y[LOOK_AHEAD_MOVES];
    double lead_flight[LOOK_AHEAD_MOVES];                        // the shot's flight, ms
    double foe_px[LOOK_AHEAD_MOVES], foe_py[LOOK_AHEAD_MOVES];   // the other ship at each move
    double lead_vx[LOOK_AHEAD_MOVES], lead_vy[LOOK_AHEAD_MOVES]; // the ship's there
    // The most a plan whose guns have not yet come to bear can still gain
    // after each pair of moves: the plans stop as soon as that cannot help.
    double gain_left[LOOK_AHEAD_MOVES / 2];
    // Whether the other ship keeps so far off over each pair of moves
    // that no plan can ram it there.
    bool ram_out_of_reach[LOOK_AHEAD_MOVES / 2];
};

struct PLAN_RESULT {
    double value;
    unsigned char first_controls;
    bool bears; // its own turns brought the guns to bear
};

// Where the other ship is ms from now, from the pilot's ship now.
inline void foe_at(const SITUATION &s, double ms, double *x, double *y)
{
    track_position(s.foe_track, ms, x, y);
    *x += s.foe_x - s.foe_track.x[0];
    *y += s.foe_y - s.foe_track.y[0];
}

// The heading to aim at from (x, y), from the pilot's ship now, heading
// `heading`, ms from now: toward where a shot meets the other ship, the
// nearest way round the field, or, when that is far off and about as near
// another way round, the way round its nose is nearer.
int aim_from(const SITUATION &s, double x, double y, int heading, double ms);

// Fill in the leads, the gains left and the threats of a situation whose
// ships, rules, track and level are set.
void find_leads(SITUATION *s);
void find_gains_left(SITUATION *s);
void gather_threats(SITUATION *s, const PILOT_VIEW &seen, uint32_t now);

// The controls a plan holds at a move where the ship's heading is this.
unsigned char plan_controls(const SITUATION &s, int turn_mode, int thrust_mode, int heading);

// Whether the other ship's next volleys would stop a shot leaving at
// `heading` ms from now, flying `flight` ms to the other ship.
bool volley_stops_shot(const SITUATION &s, int heading, double ms, double flight);

// Whether a plan may still gain by bringing its guns to bear: not when
// its shots gain nothing, no other ship is there, or one of its shots
// already flying is sure to strike it.
bool aims_yet(const SITUATION &s);

// Where a plan stands after some moves: all it carries from one move to
// the next.
struct PLAN_STATE {
    PLAN_RESULT result;
    int angle, speed;
    double x, y;
    double tested_x, tested_y, tested_t, tested_fx, tested_fy; // at the last pair tested
    int move;                                                  // the next move to fly
    int32_t damage_taken;
    bool over, aimed;
    int led_count, next_volley;
};

// Where a plan toward the aim brought the guns to bear, for the plans
// that break off there.
struct PLAN_FORK {
    bool ready;      // the plan brought them to bear, and was not cut short before
    bool hurt_after; // it was hit, rammed or cut short after it
    PLAN_STATE at;
    double doomed_at;
    double shell_strikes_at; // ms from now, the shell it fired there
    bool hit_by[MAX_THREATS];
    THREAT led[MOST_VOLLEYS_FORESEEN * MOST_GUNS];
    bool led_done[MOST_VOLLEYS_FORESEEN * MOST_GUNS];
};

// Whether the plans that break off once the guns bear are worth flying:
// for a pilot whose tactics weigh them, against a ship near enough that
// flies at its own.
bool may_break_off(const SITUATION &s);

// What flying a plan is worth; it stops early once the value falls
// below bound. With a fork, where it brought the guns to bear.
PLAN_RESULT fly_plan(const SITUATION &s, int turn_mode, int thrust_mode, double bound,
                     PLAN_FORK *fork = nullptr);

// What a plan is worth that flies as the fork's did until its guns came
// to bear, then holds turn_mode (left or right) from the next move on.
PLAN_RESULT fly_break(const SITUATION &s, const PLAN_FORK &fork, int turn_mode, int thrust_mode,
                      double bound);

#endif
