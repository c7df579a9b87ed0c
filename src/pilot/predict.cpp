#include "pilot/predict.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/shot.h"

static SIDE_RULES rules[2];
static bool rules_known = false;

static OBJECT made(int kind)
{
    OBJECT obj = {};
    kind_table[kind](&obj, 0, 0, 0);
    return obj;
}

static void learn_rules()
{
    for (int p = 0; p < 2; p++) {
        SIDE_RULES &r = rules[p];
        OBJECT ship = made(p == 0 ? OBJ_SHIP1 : OBJ_SHIP2);
        OBJECT shot = made(ship_guns[p].shot_kind);
        // Updates fall due once strictly more than the period has passed.
        r.ship_step_ms = ship.update_period + 1;
        r.shot_step_ms = shot.update_period + 1;
        r.fire_wait_ms = ship.fire_period + 1;
        r.shot_life_ms = shot_lives[p].life;
        r.ram_damage = ship.damage;
        r.shot_damage = shot.damage;
        r.shot_speed = shot.speed;
        r.ship_radius_sq = ship.radius_sq;
        r.shot_radius_sq = shot.radius_sq;
        r.turn_step = ship_handling[p].turn_step;
        r.thrust_step = ship_handling[p].thrust_step;
        r.speed_limit = ship_handling[p].speed_limit;
    }
    rules_known = true;
}

const SIDE_RULES &side_rules(int player)
{
    if (!rules_known)
        learn_rules();
    return rules[player];
}

// tan((k + 0.5) headings), k = 0 .. 31: the edges between the headings
// of the first eighth of a turn.
static const struct HALF_HEADING_TANS {
    double of[HEADING_COUNT / 8];
    HALF_HEADING_TANS()
    {
        for (int k = 0; k < HEADING_COUNT / 8; k++)
            of[k] = std::tan((k + 0.5) * (2 * M_PI / HEADING_COUNT));
    }
} half_heading_tans;

// The nearest heading to a bearing of the first eighth of a turn whose
// tangent is t (0 to 1), as the arctangent would round it; -1 for a t so
// near an edge that only the arctangent can tell.
static int eighth_heading(double t)
{
    if (!(t >= 0 && t <= 1))
        return -1; // not a number, from an endless offset
    const double *edge = half_heading_tans.of;
    const int last = HEADING_COUNT / 8;
    // Within 0.16 of a heading of the arctangent: one step at most from it.
    double guess = t * (M_PI / 4 + 0.273 * (1 - t)) * (HEADING_COUNT / (2 * M_PI));
    int k = static_cast<int>(guess + 0.5);
    if (k > 0 && t <= edge[k - 1])
        k--;
    else if (k < last && t > edge[k])
        k++;
    const double room = 1e-12;
    if ((k > 0 && !(t > edge[k - 1] + room)) || (k < last && !(t < edge[k] - room)))
        return -1;
    return k;
}

int heading_along(double dx, double dy)
{
    // Most bearings lie well inside a heading: a division and a table
    // tell which, found from the eighth of a turn the bearing lies in.
    double ax = std::fabs(dx), ay = std::fabs(dy);
    int k = -1;
    if (ax >= ay && ax > 0) {
        k = eighth_heading(ay / ax);
    } else if (ay > ax) {
        k = eighth_heading(ax / ay);
        if (k >= 0)
            k = HEADING_COUNT / 4 - k;
    }
    if (k >= 0) {
        if (dx < 0)
            k = HEADING_COUNT / 2 - k;
        if (dy < 0)
            k = -k;
        return k & 255;
    }
    double turns = std::atan2(dy, dx) / (2 * M_PI);
    return static_cast<int>(std::lround(turns * 256)) & 255;
}

// A track's start: where the ship is at `at`, and its moves' timing at
// the pace it was seen to move.
static void start_track(TRACK *track, const SEEN_SHIP &ship, uint32_t at, double first_move,
                        int moves)
{
    track->at = at;
    track->first_move = first_move;
    track->step_ms = ship.move_ms;
    track->moves = std::clamp(moves, 1, int(TRACK_MOVES));
    track->x[0] = ship.x;
    track->y[0] = ship.y;
}

void make_track(TRACK *track, const SEEN_SHIP &ship, uint32_t at, double first_move, double turn,
                int moves)
{
    start_track(track, ship, at, first_move, moves);
    double heading = ship.angle * (2 * M_PI / 256);
    double turn_rad = turn * (2 * M_PI / 256);
    // Each move turns the heading, then moves along it, as the game does.
    double c = std::cos(turn_rad), s = std::sin(turn_rad);
    double ux = std::cos(heading), uy = std::sin(heading);
    if (turn == 0) {
        // No turn leaves the heading as it is: the same steps, but for
        // the sign of a zero, which moves nothing.
        for (int k = 1; k <= track->moves; k++) {
            track->x[k] = track->x[k - 1] + ship.speed * ux;
            track->y[k] = track->y[k - 1] + ship.speed * uy;
        }
        return;
    }
    for (int k = 1; k <= track->moves; k++) {
        double nx = ux * c - uy * s;
        uy = ux * s + uy * c;
        ux = nx;
        track->x[k] = track->x[k - 1] + ship.speed * ux;
        track->y[k] = track->y[k - 1] + ship.speed * uy;
    }
}

void make_pursuit_track(TRACK *track, const SEEN_SHIP &ship, int player, uint32_t at,
                        double first_move, const PURSUED &pursued, int moves)
{
    const SIDE_RULES &r = side_rules(player);
    start_track(track, ship, at, first_move, moves);
    // A turn step's sine and cosine, the same at every call.
    static double cos_step[2], sin_step[2], tan_step[2];
    if (cos_step[player] == 0) {
        double step = r.turn_step * (2 * M_PI / 256);
        cos_step[player] = std::cos(step);
        sin_step[player] = std::sin(step);
        tan_step[player] = std::tan(step);
    }
    const double c = cos_step[player], sn = sin_step[player], tn = tan_step[player];
    double ux = cos_table[ship.angle & 255], uy = sin_table[ship.angle & 255];
    const double per_flight = pursued.shot_v > 0 ? 1 / pursued.shot_v : 0;
    // The pursued ship from the pursuer, the nearer way round the field.
    double dx = field_offset(ship.x, int32_t(std::lround(pursued.x)), FIELD_PERIOD_X);
    double dy = field_offset(ship.y, int32_t(std::lround(pursued.y)), FIELD_PERIOD_Y);
    for (int k = 1; k <= track->moves; k++) {
        double ms = first_move + (k - 1) * track->step_ms;
        double ax = dx + pursued.vx * ms - (track->x[k - 1] - ship.x);
        double ay = dy + pursued.vy * ms - (track->y[k - 1] - ship.y);
        if (pursued.shot_v > 0) {
            // Its shots outrun every ship: two guesses of the flight do.
            for (int i = 0; i < 2; i++) {
                double flight = std::sqrt(ax * ax + ay * ay) * per_flight;
                ax = dx + pursued.vx * (ms + flight) - (track->x[k - 1] - ship.x);
                ay = dy + pursued.vy * (ms + flight) - (track->y[k - 1] - ship.y);
            }
        }
        double cross = ux * ay - uy * ax, dot = ux * ax + uy * ay;
        if (dot > 0 && std::abs(cross) <= tn * dot) {
            // Within a step of its aim: the nose goes onto it.
            double len_sq = ax * ax + ay * ay;
            if (len_sq > 0) {
                double per_len = 1 / std::sqrt(len_sq);
                ux = ax * per_len;
                uy = ay * per_len;
            }
        } else {
            double turn = cross >= 0 ? sn : -sn;
            double nx = ux * c - uy * turn;
            uy = ux * turn + uy * c;
            ux = nx;
        }
        track->x[k] = track->x[k - 1] + ship.speed * ux;
        track->y[k] = track->y[k - 1] + ship.speed * uy;
    }
}

TRACK straight_track(const SEEN_SHIP &ship, uint32_t at)
{
    TRACK track;
    // The heading it moves along is the one it shows: no turn before it.
    make_track(&track, ship, at, ship.move_ms, 0);
    return track;
}

// Into the field as move_object puts things: one period at most.
static double wrapped(double v, int32_t period)
{
    // Within a period of the field the remainder is one exact subtraction.
    double w = v + FIELD_MARGIN;
    if (w >= 0 && w < period)
        return w - FIELD_MARGIN;
    if (w >= period && w < 2.0 * period)
        return (w - period) - FIELD_MARGIN;
    v = std::fmod(w, period);
    if (v < 0)
        v += period;
    return v - FIELD_MARGIN;
}

bool lead_heading(const SEEN_SHIP &shooter, int player, const TRACK &target, uint32_t fire_at,
                  int *heading)
{
    const SIDE_RULES &mine = side_rules(player);
    double shot_v = mine.shot_speed / double(shooter.shot_step_ms);
    const GUN &gun = ship_guns[player].guns[0];
    // A shot is as far out at its first move as if it had flown a whole
    // step already: its flight counts from a step before that.
    double from =
        double(int32_t(fire_at - target.at)) + double(shooter.shot_first_ms) - shooter.shot_step_ms;
    double flight = 0;
    double dx = 0, dy = 0;
    // Where the shot meets the target: each guess of the flight time gives
    // a nearer one, the shots being faster than any ship.
    for (int i = 0; i < 6; i++) {
        double tx, ty;
        track_position(target, from + flight, &tx, &ty);
        dx = field_offset(shooter.x, int32_t(std::lround(tx)), FIELD_PERIOD_X);
        dy = field_offset(shooter.y, int32_t(std::lround(ty)), FIELD_PERIOD_Y);
        int guess = heading_along(dx, dy);
        dx -= rotate_x(gun.ahead, 0, guess);
        dy -= rotate_y(gun.ahead, 0, guess);
        flight = std::sqrt(dx * dx + dy * dy) / shot_v;
    }
    if (flight > mine.shot_life_ms)
        return false;
    *heading = heading_along(dx, dy);
    return true;
}

// One coordinate's step as move_object takes it: the share of the speed
// added, cut toward zero, then wrapped onto the field.
static int32_t axis_step(int32_t v, double share, int32_t period)
{
    int32_t w = static_cast<int32_t>(v + share);
    if (w < -FIELD_MARGIN)
        return w + period;
    if (w > period)
        return w - period;
    return w;
}

// How many steps from v in a row each add exactly d, with no wrap. The
// cut adds the share's whole part while v + share is above 0, one more
// below it, so d holds while v + share keeps its side of 0; a share this
// near a whole number could round across one, and is stepped singly.
static int32_t steps_alike(int32_t v, double share, int32_t d, int32_t period)
{
    double whole = std::floor(share);
    double part = share - whole;
    if ((part != 0 && (part < 1e-6 || part > 1 - 1e-6)) || v < -FIELD_MARGIN || v > period)
        return 0;
    // Within the field neither count is below 0.
    int32_t most = INT32_MAX;
    if (d > 0)
        most = (period - v) / d;
    else if (d < 0)
        most = (v + FIELD_MARGIN) / -d;
    double side = v + share;
    if (part != 0 && d != 0 && (side > 0) != (d > 0)) {
        // Heading for 0: stop well short of where it crosses.
        double before = std::floor(std::fabs(side) / std::abs(d) - 1e-3);
        most = std::min(most, int32_t(std::max(0.0, before)));
    }
    return most;
}

static int32_t axis_steps(int32_t v, double share, int32_t period, int steps)
{
    while (steps > 0) {
        int32_t d = static_cast<int32_t>(v + share) - v;
        int32_t alike = steps_alike(v, share, d, period);
        if (alike >= steps)
            return v + steps * d;
        v += alike * d;
        steps -= alike;
        v = axis_step(v, share, period);
        steps--;
    }
    return v;
}

void move_steps(OBJECT *obj, int steps)
{
    obj->x = axis_steps(obj->x, obj->speed * cos_table[obj->angle], FIELD_PERIOD_X, steps);
    obj->y = axis_steps(obj->y, obj->speed * sin_table[obj->angle], FIELD_PERIOD_Y, steps);
}

// The most two things close on each other in one step of a shot, in
// tenths of a pixel: the shot's step and the fastest ship's move in 4 ms.
static const double MOST_CLOSING_A_STEP = 50;

bool shots_would_hit(const SEEN_SHIP &shooter, int player, int heading, const TRACK &target,
                     uint32_t fire_at, double reach, uint32_t most_flight)
{
    const SIDE_RULES &mine = side_rules(player);
    const SIDE_RULES &theirs = side_rules(1 - player);
    const SHIP_GUNS &guns = ship_guns[player];
    assert(guns.count <= MOST_GUNS);
    const double touch = reach * reach * (mine.shot_radius_sq + theirs.ship_radius_sq);

    uint32_t last_move = fire_at + std::min(mine.shot_life_ms, most_flight);
    OBJECT shots[MOST_GUNS];
    for (int i = 0; i < guns.count; i++) {
        const GUN &gun = guns.guns[i];
        shots[i] = {};
        shots[i].x = shooter.x + rotate_x(gun.ahead, gun.side, heading);
        shots[i].y = shooter.y + rotate_y(gun.ahead, gun.side, heading);
        shots[i].speed = mine.shot_speed;
        shots[i].angle = (heading + gun.turn) & 255;
    }
    // A new shot touches what it is made on at once; it first moves at the
    // next frame, then once a step, and goes once older than its life.
    // Far apart, the next steps cannot bring them together: they are
    // passed over at once, the shots moved on by the steps owed only when
    // the target is looked at again.
    uint32_t t = fire_at;
    int owed = 0;
    for (;;) {
        for (int i = 0; i < guns.count; i++)
            move_steps(&shots[i], owed);
        double tx, ty;
        track_position(target, double(int32_t(t - target.at)), &tx, &ty);
        tx = wrapped(tx, FIELD_PERIOD_X);
        ty = wrapped(ty, FIELD_PERIOD_Y);
        double nearest = 1e18;
        for (int i = 0; i < guns.count; i++) {
            double dx = field_offset(int32_t(tx), shots[i].x, FIELD_PERIOD_X);
            double dy = field_offset(int32_t(ty), shots[i].y, FIELD_PERIOD_Y);
            double d = dx * dx + dy * dy;
            if (d < touch)
                return true;
            nearest = std::min(nearest, d);
        }
        int blind_steps = int((std::sqrt(nearest) - std::sqrt(touch)) / MOST_CLOSING_A_STEP) - 1;
        // Out of reach until they are gone: the rest would only move them.
        const uint32_t step = shooter.shot_step_ms;
        uint32_t next = t == fire_at ? fire_at + shooter.shot_first_ms : t + step;
        if (next > last_move || blind_steps > int((last_move - next) / step))
            return false;
        blind_steps = std::max(blind_steps, 0);
        t = next + uint32_t(blind_steps) * step;
        owed = blind_steps + 1;
    }
}

// How far something moves in one ms when it steps like this ship or shot.
void step_velocity(int32_t x, int32_t y, int32_t speed, int angle, uint32_t step_ms, double *vx,
                   double *vy)
{
    OBJECT obj = {};
    obj.x = x;
    obj.y = y;
    obj.speed = speed;
    obj.angle = angle;
    move_object(&obj);
    *vx = field_offset(x, obj.x, FIELD_PERIOD_X) / double(step_ms);
    *vy = field_offset(y, obj.y, FIELD_PERIOD_Y) / double(step_ms);
}
