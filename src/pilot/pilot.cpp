#include "pilot/pilot.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/controls.h"
#include "core/world.h"
#include "core/xorshift.h"
#include "objects/object.h"
#include "pilot/plan.h"
#include "pilot/predict.h"
#include "pilot/view.h"

// What sets the levels apart.
struct PILOT_LEVEL {
    uint32_t reaction_ms; // sees the other ship and the shots this late
    int aim_error;        // misjudges its own heading by up to this, of 256
    bool leads;           // aims where the other ship will be, not where it is
    double foresight;     // how much it fears the other ship's next shots (0: not at all)
    double turn_reading;  // the share of the other ship's turn it reads
    int overlooks;        // chance in 100 that it misjudges a shot as missing it
    bool best_tactics;    // weighs its chances as the best pilot does
};

// A row a ship, fighter first: the fighter's quickness makes it much the
// stronger ship between equals, so a level flying the cruiser keeps less
// of a handicap than flying the fighter. Level 1 shoots at where the other
// fighter is, not where it goes, and like level 2 pays no heed to where
// the other ship's next shots would go. Even level 5 sees a move late
// flying the fighter: with no handicap at all it takes 9 kills in 10 or
// more from the level 4 cruiser, even one stripped of its handicaps, and
// from the level 5 cruiser too.
// The reactions of levels 2 - 4 keep every step of the ladder 0.65 - 0.75
// of the kills or so flying either ship: level 2's fighter at 430 ms took
// only 0.62 from level 1's cruiser, and quickening it alone pushed the
// step above down, so level 3's cruiser and level 4's fighter quicken too.
static constexpr PILOT_LEVEL levels[2][PILOT_HIGHEST_LEVEL] = {
    {
        {550, 40, false, 0, 0, 65, false},
        {300, 8, true, 0, 0.4, 18, false},
        {170, 3, true, 0.25, 0.7, 10, false},
        {50, 1, true, 0.4, 0.9, 3, false},
        {10, 0, true, 0.5, 1, 0, true},
    },
    {
        {550, 40, true, 0, 0, 65, false},
        {300, 5, true, 0, 0.4, 18, false},
        {80, 2, true, 0.3, 0.8, 8, false},
        {10, 0, true, 0.5, 1, 1, false},
        {0, 0, true, 0.5, 1, 0, true},
    },
};

// How often a pilot whose ship shows no move keeps a look, in ms: as
// often as a ship moves.
static const uint32_t STILL_LOOK_MS = 11;

// Enough looks, one a ship move, to reach back the longest reaction.
enum { VIEW_RING = 64 };

static constexpr uint32_t longest_reaction()
{
    uint32_t longest = 0;
    for (const auto &ship : levels)
        for (const PILOT_LEVEL &level : ship)
            longest = std::max(longest, level.reaction_ms);
    return longest;
}

// A reaction past the oldest look kept would see nothing at all.
static_assert(longest_reaction() < (VIEW_RING - 1) * STILL_LOOK_MS,
              "a level's reaction outlasts the looks kept");

struct PILOT {
    WATCHER watcher;
    PILOT_VIEW look; // the latest look, kept in views once a move
    PILOT_VIEW views[VIEW_RING];
    int newest;
    int view_count;
    uint32_t looked_at;
    uint32_t kept_at; // when the newest of views was kept
    unsigned char held;
    RESPAWN_WAIT respawn;
    uint32_t random;
    int aim_error;
    uint32_t aim_error_until;
    uint32_t seed;                         // for which shots it misjudges, the same at every look
    unsigned char last_thrust, last_turn;  // the directions it last held
    uint32_t thrust_flipped, turn_flipped; // when it last changed them
    uint32_t thrust_held_at;               // when it last held a thrust
    uint32_t decisions;
    uint32_t last_fire_wish; // when it last held fire
    // Of a change of hands' cost, what it pays now: less than all only in
    // a standoff at a slow pace (the reach share).
    double flip_share;
    int last_plan;
};

static PILOT pilots[2];

// The pilot's own random numbers (xorshift), apart from the game's.
static uint32_t next_random(PILOT *p)
{
    return xorshift32(&p->random);
}

static int random_between(PILOT *p, int low, int high)
{
    return low + static_cast<int>(next_random(p) % uint32_t(high - low + 1));
}

void reset_pilots(uint32_t seed)
{
    for (int i = 0; i < 2; i++) {
        PILOT &p = pilots[i];
        forget_everything(&p.watcher);
        p.newest = 0;
        p.view_count = 0;
        p.looked_at = 0;
        p.kept_at = 0;
        p.held = 0;
        p.respawn = {};
        p.random = (seed * 2654435761u) ^ (0x9e3779b9u * uint32_t(i + 1));
        p.aim_error = 0;
        p.aim_error_until = 0;
        p.seed = p.random;
        p.last_thrust = p.last_turn = 0;
        p.thrust_flipped = p.turn_flipped = 0;
        p.thrust_held_at = 0;
        p.decisions = 0;
        p.last_fire_wish = 0;
        p.flip_share = 1;
        p.last_plan = 0;
    }
}

unsigned char respawn_after_pause(RESPAWN_WAIT *wait, bool missing, uint32_t now)
{
    if (!missing) {
        wait->waiting = false;
        return 0;
    }
    if (!wait->waiting) {
        wait->waiting = true;
        wait->since = now;
    }
    return now - wait->since >= PILOT_RESPAWN_PAUSE_MS ? CONTROL_RESPAWN : 0;
}

// The newest look kept at least ms before `at`; nullptr for none.
static const PILOT_VIEW *look_before(const PILOT &p, uint32_t at, uint32_t ms)
{
    for (int i = 0; i < p.view_count; i++) {
        const PILOT_VIEW &v = p.views[(p.newest - i + VIEW_RING) % VIEW_RING];
        if (int32_t(at - v.at) >= int32_t(ms))
            return &v;
    }
    return nullptr;
}

// The newest look at least reaction_ms old; nothing at all until the
// pilot has watched that long.
static const PILOT_VIEW &late_view(const PILOT &p, uint32_t now, uint32_t reaction_ms)
{
    if (const PILOT_VIEW *v = look_before(p, now, reaction_ms))
        return *v;
    // Nothing seen yet but the game's pace, which the newest look knows.
    static PILOT_VIEW nothing_yet;
    nothing_yet.at = now;
    for (int side = 0; side < 2; side++) {
        const SEEN_SHIP &newest = p.views[p.newest].ships[side];
        SEEN_SHIP &ship = nothing_yet.ships[side];
        ship.move_ms = newest.move_ms;
        ship.shot_step_ms = newest.shot_step_ms;
        ship.shot_first_ms = newest.shot_first_ms;
    }
    return nothing_yet;
}

// ms from now to the next move of a ship that last moved at moved_at.
static double next_move_in(uint32_t moved_at, uint32_t now, uint32_t step_ms)
{
    return double(step_ms - (now - moved_at) % step_ms);
}

// How long the pilot watches the other ship to judge its turn.
static const uint32_t WATCH_MS = 44;

// The other ship's turn, in 256ths of a turn a move, from how its
// heading changed over the last looks before the one it reacts to; 0 for
// a ship not watched that long. It evens out the small turns either way
// of a ship that keeps turning toward its aim.
static double watched_turn(const PILOT &p, const PILOT_VIEW &seen, int player)
{
    const SEEN_SHIP &ship = seen.ships[player];
    const PILOT_VIEW *v = look_before(p, seen.at, WATCH_MS);
    if (!v)
        return 0;
    const SEEN_SHIP &then = v->ships[player];
    if (!then.present || then.since != ship.since)
        return 0;
    int32_t dt = int32_t(seen.at - v->at);
    return heading_gap(then.angle, ship.angle) * double(ship.move_ms) / dt;
}

// The ways the other ship may be flying: on at its watched turn, or
// chasing the pilot's ship, at where it is or where its shots meet it.
enum { FLIES_TURNING, FLIES_CHASING, FLIES_LEADING, FLYING_WAYS };

// How long before the look it reacts to the pilot looks back to judge
// which way the other ship flies: long enough for a chase and a steady
// turn to part, short enough that the pilot's own course then was
// near enough straight.
static const uint32_t JUDGE_MS = 110;

// The track of the other ship, seen in look `seen`, flown `way`.
static void track_way(TRACK *track, const PILOT &p, const PILOT_VIEW &seen, int player, int way,
                      uint32_t at, double turn_reading, int moves)
{
    const SEEN_SHIP &ship = seen.ships[player];
    double first_move = next_move_in(ship.moved_at, seen.at, ship.move_ms);
    if (way == FLIES_TURNING) {
        make_track(track, ship, at, first_move, turn_reading * watched_turn(p, seen, player),
                   moves);
        return;
    }
    const SEEN_SHIP &chased = seen.ships[1 - player];
    PURSUED pursued = {double(chased.x), double(chased.y), 0, 0, 0};
    step_velocity(0, 0, chased.speed, chased.angle, chased.move_ms, &pursued.vx, &pursued.vy);
    if (way == FLIES_LEADING)
        pursued.shot_v = side_rules(player).shot_speed / double(ship.shot_step_ms);
    make_pursuit_track(track, ship, player, at, first_move, pursued, moves);
}

// The way that best foretold, from a look JUDGE_MS earlier, where the
// other ship is in `seen`; a steady turn when it has not been watched
// that long.
static int judged_way(const PILOT &p, const PILOT_VIEW &seen, int player, double turn_reading)
{
    const SEEN_SHIP &ship = seen.ships[player];
    const PILOT_VIEW *look = look_before(p, seen.at, JUDGE_MS);
    if (!look)
        return FLIES_TURNING;
    const PILOT_VIEW &v = *look;
    int32_t dt = int32_t(seen.at - v.at);
    const SEEN_SHIP &then = v.ships[player];
    if (!then.present || then.since != ship.since || !v.ships[1 - player].present)
        return FLIES_TURNING;
    int moves = dt / int(ship.move_ms) + 2;
    int best = FLIES_TURNING;
    double best_miss = 1e18;
    for (int way = 0; way < FLYING_WAYS; way++) {
        TRACK track;
        track_way(&track, p, v, player, way, v.at, turn_reading, moves);
        double x, y;
        track_position(track, dt, &x, &y);
        double mx = field_offset(ship.x, int32_t(std::lround(x)), FIELD_PERIOD_X);
        double my = field_offset(ship.y, int32_t(std::lround(y)), FIELD_PERIOD_Y);
        double miss = mx * mx + my * my;
        // A chase must foretell it at least twice as near as the
        // watched turn does: a ship turning hard onto the pilot's fits
        // both a while, and a wrong chase is the worse mistake.
        if (miss < best_miss * (way == FLIES_TURNING ? 1 : 0.25)) {
            best_miss = miss;
            best = way;
        }
    }
    return best;
}

// A pilot that has not looked for this long (its ship was gone, or a
// person flew it) forgets what it saw.
static const uint32_t STALE_MS = 100;

static const uint32_t STANDOFF_MS = 2000;
static const double LIKED_REACH_SHARE = 0.8;

// What a person's habits make of a first move: letting go of every
// key, or pressing the other way from the last thrust or turn, comes
// only when a plan is that much better, so that the pilot neither idles
// nor dithers between two plans worth nearly the same.
static const double IDLE_COST = 40;
static const double FLIP_COST = 250;
static const unsigned char THRUSTS = CONTROL_FORWARD | CONTROL_REVERSE;
static const unsigned char TURNS = CONTROL_LEFT | CONTROL_RIGHT;

// Just after a change of hands a person is slower still to change back: a
// flip then costs up to 1 + RECENT_FLIP times as much, less as
// FLIP_REST_MS goes by. Well under a death, so that it still swaps hands
// to get out of the way of a shot that would destroy it.
static const double FLIP_REST_MS = 400;
static const double RECENT_FLIP = 1.4;

static double flip_cost(uint32_t since)
{
    double rest = since < FLIP_REST_MS ? 1 - since / FLIP_REST_MS : 0;
    return FLIP_COST * (1 + RECENT_FLIP * rest);
}

// In a standoff at a slow pace, a thrust let go this long ago is out of
// the hands: pressing the other one is no change of hands. Coasting away
// in full reverse, the level 5 cruiser at 125 frames a second scored 33
// times on the sitter over nine seeds of 5 minutes, and 804 so; at 400
// ms the fighter pressed on into the kiter's shells at 370 pixels.
static const uint32_t LET_GO_MS = 500;

static double habit_cost(const PILOT &p, unsigned char first, uint32_t now)
{
    double cost = first == 0 ? IDLE_COST : 0;
    if ((first & THRUSTS) && p.last_thrust && (first & THRUSTS) != p.last_thrust &&
        !(p.flip_share < 1 && now - p.thrust_held_at >= LET_GO_MS))
        cost += p.flip_share * flip_cost(now - p.thrust_flipped);
    if ((first & TURNS) && p.last_turn && (first & TURNS) != p.last_turn)
        cost += p.flip_share * flip_cost(now - p.turn_flipped);
    return cost;
}

// Shots seen leaving the other ship this recently still come.
static const uint32_t UNDER_FIRE_MS = 500;

// How near the middle of the other ship its shots must pass before it
// fires, as a share of the touching distance, when no shots come.
static const double FIRE_REACH = 0.9;

// The turn the plan toward the aim holds at every move ahead when it
// holds the same all along, none included; TURN_TOWARD_AIM when it
// changes. Its heading moves only by its turns.
static int steady_aim_turn(const SITUATION &s)
{
    int angle = s.me.angle;
    const unsigned char first = plan_controls(s, TURN_TOWARD_AIM, THRUST_NONE, angle) & TURNS;
    for (int move = 1; move < LOOK_AHEAD_MOVES; move++) {
        if (first & CONTROL_LEFT)
            angle = (angle - s.mine->turn_step) & 255;
        if (first & CONTROL_RIGHT)
            angle = (angle + s.mine->turn_step) & 255;
        if ((plan_controls(s, TURN_TOWARD_AIM, THRUST_NONE, angle) & TURNS) != first)
            return TURN_TOWARD_AIM;
    }
    return first == CONTROL_LEFT ? TURN_LEFT : first == CONTROL_RIGHT ? TURN_RIGHT : TURN_NONE;
}

// Flies a plan, less what the pilot's habits make of its first move,
// and keeps it when it is the best yet. A plan that breaks off goes on
// from the fork where the plan toward the aim brought the guns to bear;
// that plan keeps its fork in `fork`.
// At its top speed either way, thrusting on that way flies as holding
// no thrust does: of two such plans that keep no fork, the second takes
// the first's worth, once that one was flown to its end.
struct TWINS {
    int thrust_held; // the thrust that changes nothing, or THRUST_NONE
    bool full[TURN_MODES * THRUST_MODES];
    PLAN_RESULT result[TURN_MODES * THRUST_MODES];
};

[[gnu::always_inline]] static inline void weigh_plan(const PILOT &p, const SITUATION &s, int plan,
                                                     const PLAN_FORK *from, PLAN_FORK *fork,
                                                     uint32_t now, PLAN_RESULT *best,
                                                     int *best_plan, TWINS *twins = nullptr)
{
    int turn_mode = plan / THRUST_MODES, thrust_mode = plan % THRUST_MODES;
    double habit = habit_cost(p,
                              from ? from->at.result.first_controls
                                   : plan_controls(s, turn_mode, thrust_mode, s.me.angle),
                              now);
    double bound = best->value + habit;
    // A plan's value only falls as it flies on, and where the plan toward
    // the aim came to no harm after its guns bore, breaking off has
    // nothing to get out of the way of.
    if (from && (from->at.result.value <= bound || !from->hurt_after))
        return;

    int twin = -1;
    if (twins && !from && !fork && twins->thrust_held != THRUST_NONE &&
        (thrust_mode == THRUST_NONE || thrust_mode == twins->thrust_held))
        twin = turn_mode * THRUST_MODES +
               (thrust_mode == THRUST_NONE ? twins->thrust_held : THRUST_NONE);
    PLAN_RESULT r;
    if (twin >= 0 && twins->full[twin]) {
        r = twins->result[twin];
        r.first_controls = plan_controls(s, turn_mode, thrust_mode, s.me.angle);
    } else {
        r = from ? fly_break(s, *from, turn_mode == BREAK_LEFT ? TURN_LEFT : TURN_RIGHT,
                             thrust_mode, bound)
                 : fly_plan(s, turn_mode, thrust_mode, bound, fork);
        // Never cut short: a plan cut short ends below its bound.
        if (twin >= 0 && r.value >= bound) {
            twins->full[plan] = true;
            twins->result[plan] = r;
        }
    }
    r.value -= habit;
    if (r.value > best->value) {
        *best = r;
        *best_plan = plan;
    }
}

// A side's rules at the pace its ship and shots were seen to move.
static SIDE_RULES paced_rules(int player, const SEEN_SHIP &ship)
{
    SIDE_RULES rules = side_rules(player);
    rules.ship_step_ms = ship.move_ms;
    rules.shot_step_ms = ship.shot_step_ms;
    return rules;
}

static unsigned char decide(PILOT *p, int player, const PILOT_LEVEL &level, uint32_t now)
{
    const PILOT_VIEW &fresh = p->views[p->newest];
    const PILOT_VIEW &seen = late_view(*p, now, level.reaction_ms);

    if (int32_t(now - p->aim_error_until) >= 0) {
        p->aim_error = random_between(p, -level.aim_error, level.aim_error);
        p->aim_error_until = now + random_between(p, 300, 800);
    }

    SITUATION s;
    s.player = player;
    // Its own ship it knows at once, but it misjudges its heading.
    s.me = fresh.ships[player];
    s.me.angle = (s.me.angle + p->aim_error) & 255;
    s.foe = seen.ships[1 - player];
    const SIDE_RULES mine = paced_rules(player, s.me), theirs = paced_rules(1 - player, s.foe);
    s.mine = &mine;
    s.theirs = &theirs;
    s.leads = level.leads;
    s.foresight = level.foresight;
    s.tactics = &tactics[level.best_tactics];
    s.seed = p->seed;
    s.last_turn = p->last_turn;
    s.overlooks = level.overlooks;
    const SIDE_RULES &full_pace = side_rules(player);
    s.shot_reach = s.mine->shot_speed / double(s.mine->shot_step_ms) * s.mine->shot_life_ms;
    s.aim_shot_v = full_pace.shot_speed / double(full_pace.shot_step_ms);
    s.reach_share = double(full_pace.shot_step_ms) / s.mine->shot_step_ms;
    s.liked_range = std::min(LIKED_RANGE[player], LIKED_REACH_SHARE * s.shot_reach);
    s.range_cost = RANGE_COST;
    p->flip_share = 1;
    // No shot for a long while, at some place no shot can reach the other
    // ship from: closing in breaks the standoff. At a slow pace the ship
    // must come in far nearer, and turning its speed round takes longer
    // than the plans look ahead: the pull toward the liked range grows as
    // the shots' reach shrinks, and a change of hands costs that much
    // less. Without that the level 5 fighter and the circling cruiser
    // scored nothing on each other in 15 minutes at 60 frames a second;
    // pulled so always, not only in a standoff, the fighter ran onto the
    // kiter's shells.
    if (now - p->last_fire_wish > STANDOFF_MS) {
        s.liked_range *= 0.4;
        s.range_cost /= s.reach_share;
        p->flip_share = s.reach_share;
    }
    s.guns_ready = std::max(0.0, double(int32_t(s.me.last_fire + s.mine->fire_wait_ms - now)));
    s.shot_touch =
        SHELL_MARGIN * std::sqrt(double(s.mine->shot_radius_sq + s.theirs->ship_radius_sq));
    s.first_move = next_move_in(s.me.moved_at, now, s.mine->ship_step_ms);
    const TRACK &foe_track = s.foe_track;
    if (s.foe.present) {
        // A beginner shoots where the other ship is, not where it goes,
        // and the weaker levels read less of its turn.
        SEEN_SHIP judged = s.foe;
        if (!level.leads)
            judged.speed = 0;
        int way = s.tactics->reads_chase ? judged_way(*p, seen, 1 - player, level.turn_reading)
                                         : FLIES_TURNING;
        if (way != FLIES_TURNING) {
            // As far ahead as its look ahead and its own shots' flight reach.
            int moves = int((s.first_move + s.mine->shot_life_ms) / s.theirs->ship_step_ms) +
                        LOOK_AHEAD_MOVES + 4;
            track_way(&s.foe_track, *p, seen, 1 - player, way, now, level.turn_reading, moves);
        } else {
            double turn = level.leads ? level.turn_reading * watched_turn(*p, seen, 1 - player) : 0;
            make_track(&s.foe_track, judged, now,
                       next_move_in(s.foe.moved_at, seen.at, s.theirs->ship_step_ms), turn);
        }
        s.foe_x = field_offset(s.me.x, s.foe.x, FIELD_PERIOD_X);
        s.foe_y = field_offset(s.me.y, s.foe.y, FIELD_PERIOD_Y);
        s.aim = aim_from(s, 0, 0, s.me.angle, 0);
    } else {
        make_track(&s.foe_track, s.foe, now, 0, 0);
        s.foe_x = s.foe_y = 0;
        s.aim = s.me.angle;
    }
    find_leads(&s);
    find_gains_left(&s);
    gather_threats(&s, seen, now);

    // The last decision's plan first: it is most often the best again,
    // and then bounds the others early.
    PLAN_RESULT best = {-1e18, 0, false};
    int best_plan = p->last_plan;
    const int base_plans = TURN_MODES * THRUST_MODES;
    // The plans that break off fly the plan toward the aim until its guns
    // bear, and go on from there: after one of them, that plan first.
    const bool breaks_off = may_break_off(s);
    const int broke = p->last_plan >= base_plans ? p->last_plan : -1;
    const int first =
        broke >= 0 ? TURN_TOWARD_AIM * THRUST_MODES + broke % THRUST_MODES : p->last_plan;
    PLAN_FORK forks[THRUST_MODES];
    for (PLAN_FORK &fork : forks)
        fork.ready = false;
    // Already on its aim, turning toward it is holding the turn still, and
    // far off it, turning one way all along: the second of those two plans
    // would fly the first again.
    const int aim_turn = steady_aim_turn(s);
    bool flown[TURN_MODES * THRUST_MODES] = {};
    TWINS twins = {};
    twins.thrust_held = s.me.speed == s.mine->speed_limit    ? THRUST_FORWARD
                        : s.me.speed == -s.mine->speed_limit ? THRUST_REVERSE
                                                             : THRUST_NONE;
    for (int i = 0; i < base_plans; i++) {
        int plan = (first + i) % base_plans;
        int turn_mode = plan / THRUST_MODES, thrust_mode = plan % THRUST_MODES;
        if (aim_turn != TURN_TOWARD_AIM &&
            (turn_mode == TURN_TOWARD_AIM || turn_mode == aim_turn) &&
            flown[(TURN_TOWARD_AIM + aim_turn - turn_mode) * THRUST_MODES + thrust_mode])
            continue;
        flown[plan] = true;
        bool aims = turn_mode == TURN_TOWARD_AIM || turn_mode == aim_turn;
        PLAN_FORK *fork = breaks_off && aims ? &forks[thrust_mode] : nullptr;
        weigh_plan(*p, s, plan, nullptr, fork, now, &best, &best_plan, &twins);
        if (fork && fork->ready && broke >= 0 && broke % THRUST_MODES == thrust_mode)
            weigh_plan(*p, s, broke, fork, nullptr, now, &best, &best_plan);
    }
    // A plan toward the aim that did not bring the guns to bear flies
    // the plans breaking off from it all along, or is cut short where
    // they would be.
    for (int plan = base_plans; plan < ALL_TURN_MODES * THRUST_MODES; plan++)
        if (forks[plan % THRUST_MODES].ready && plan != broke)
            weigh_plan(*p, s, plan, &forks[plan % THRUST_MODES], nullptr, now, &best, &best_plan);
    p->last_plan = best_plan;
    unsigned char held = best.first_controls;
    // With the other ship gone its plans weigh nothing but the shots it
    // left, and a plan that thrusts on toward them to slip one meets the
    // rest sooner: backing away until it comes back, the cruiser loses
    // fewer ships in trades, and one that comes back ahead of its nose
    // has farther to charge under its guns.
    if (!s.foe.present && s.tactics->backs_while_gone[player])
        held = static_cast<unsigned char>((held & ~THRUSTS) | CONTROL_REVERSE);

    // Fires when a shot leaving at the next move would hit; when the
    // plan's own turn would not allow one but holding the turn still, or
    // turning on the way it last turned, would, that wins: headings come
    // in turn steps, and the one the plan picks may fall just beside
    // every heading that hits.
    uint32_t fire_at = now + uint32_t(s.first_move);
    // Not before it has watched the other ship long enough to judge its turn.
    bool watched_enough = s.foe.present && seen.at - s.foe.since >= WATCH_MS;
    bool under_fire = now - s.foe.last_fire < UNDER_FIRE_MS;
    // At a slow pace the other ship outruns the shots and is hit only
    // where it flies onto one: a shot the reckoning has passing near it is
    // worth the more the shorter the shots' reach.
    double reach =
        (under_fire ? s.tactics->fire_reach_under_fire[player] : FIRE_REACH) / s.reach_share;
    // Nor a shot that kills alone and that the other ship's next volleys
    // would stop on its way: the one shot is worth waiting for.
    bool stream = under_fire && s.tactics->trusts_hits && s.mine->shot_damage >= s.foe.hit_points;
    double flight = 0; // of a shot leaving at the next move, until it meets the other ship
    for (int i = 0; stream && i < 3; i++) {
        double fx, fy;
        foe_at(s, s.first_move + flight, &fx, &fy);
        flight = std::sqrt(fx * fx + fy * fy) * s.mine->shot_step_ms / s.mine->shot_speed;
    }
    uint32_t most_flight = UINT32_MAX;
    double range = std::sqrt(s.foe_x * s.foe_x + s.foe_y * s.foe_y);
    if (s.tactics->holds_long_shots[player] && range < NEAR_SHOT_RANGE * s.reach_share)
        most_flight =
            uint32_t(range * s.mine->shot_step_ms / s.mine->shot_speed) + s.mine->fire_wait_ms;
    if (watched_enough && fire_at - s.me.last_fire + s.mine->ship_step_ms >= s.mine->fire_wait_ms) {
        unsigned char tries[4] = {static_cast<unsigned char>(held & TURNS), 0, CONTROL_LEFT,
                                  CONTROL_RIGHT};
        for (int i = 0; i < 4; i++) {
            if ((i > 0 && tries[i] == tries[0]) ||
                (i > 1 && p->last_turn && tries[i] != p->last_turn))
                continue;
            int heading = s.me.angle;
            if (tries[i] & CONTROL_LEFT)
                heading = (heading - s.mine->turn_step) & 255;
            if (tries[i] & CONTROL_RIGHT)
                heading = (heading + s.mine->turn_step) & 255;
            if (shots_would_hit(s.me, player, heading, foe_track, fire_at, reach, most_flight) &&
                !(stream && volley_stops_shot(s, heading, s.first_move, flight))) {
                held = static_cast<unsigned char>((held & ~TURNS) | tries[i] | CONTROL_FIRE);
                p->last_fire_wish = now;
                break;
            }
        }
    }
    if (held & THRUSTS)
        p->thrust_held_at = now;
    if ((held & THRUSTS) && (held & THRUSTS) != p->last_thrust) {
        if (p->last_thrust)
            p->thrust_flipped = now;
        p->last_thrust = held & THRUSTS;
    }
    if ((held & TURNS) && (held & TURNS) != p->last_turn) {
        if (p->last_turn)
            p->turn_flipped = now;
        p->last_turn = held & TURNS;
    }
    return held;
}

static void keep_look(PILOT *p, uint32_t now)
{
    p->newest = (p->newest + 1) % VIEW_RING;
    p->views[p->newest] = p->look;
    p->view_count = std::min(p->view_count + 1, int(VIEW_RING));
    p->kept_at = now;
}

unsigned char pilot_controls(int player, int level)
{
    PILOT *p = &pilots[player];
    uint32_t now = game_clock.load();
    // Space once any ship has been gone for the pause, as a person brings
    // the ships back after watching the explosion.
    unsigned char respawn = respawn_after_pause(&p->respawn, !ship1 || !ship2, now);
    if (p->watcher.looked && now - p->looked_at > STALE_MS) {
        forget_everything(&p->watcher);
        p->view_count = 0;
        p->held = 0;
        p->last_fire_wish = now;
    }
    // The game may draw several frames within a millisecond: only the
    // first look that shows the ship somewhere new counts as its move.
    const SEEN_SHIP before = p->watcher.ships[player];
    look_at_field(&p->watcher, &p->look);
    p->looked_at = now;
    const SEEN_SHIP &mine = p->look.ships[player];
    bool jumped = mine.last_move == now && (!before.present || before.last_move != now);
    // It decides just after each move of its ship, and at the ships' pace
    // while its ship stands still or is gone: not when a move is merely
    // due, since a frame that reads the controls before the move of that
    // millisecond would keep a second look a move, and the looks kept
    // would then reach back half as far as the reactions need.
    bool still = now - mine.last_move > STILL_LOOK_MS;
    bool due = p->view_count == 0 || (still && now - p->kept_at >= STILL_LOOK_MS);
    if (mine.present && (jumped || due)) {
        keep_look(p, now);
        const PILOT_LEVEL &l = levels[player][std::clamp(level, 1, int(PILOT_HIGHEST_LEVEL)) - 1];
        p->held = decide(p, player, l, now);
        p->decisions++;
    } else if (!mine.present) {
        if (due)
            keep_look(p, now);
        p->held = 0;
    }
    return p->held | respawn;
}

uint32_t pilot_decisions(int player)
{
    return pilots[player].decisions;
}
