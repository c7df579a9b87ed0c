#include "pilot/predict.h"

#include <algorithm>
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

int32_t field_offset(int32_t a, int32_t b, int32_t period)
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

int heading_along(double dx, double dy)
{
    double turns = std::atan2(dy, dx) / (2 * M_PI);
    return static_cast<int>(std::lround(turns * 256)) & 255;
}

int heading_gap(int a, int b)
{
    return static_cast<signed char>(static_cast<unsigned char>(b - a));
}

TRACK straight_track(const SEEN_SHIP &ship, int player, uint32_t at)
{
    OBJECT obj = {};
    obj.x = ship.x;
    obj.y = ship.y;
    obj.speed = ship.speed;
    obj.angle = ship.angle;
    move_object(&obj);
    // One exact move, spread over the ms between moves.
    double step = side_rules(player).ship_step_ms;
    return {double(ship.x), double(ship.y), field_offset(ship.x, obj.x, FIELD_PERIOD_X) / step,
            field_offset(ship.y, obj.y, FIELD_PERIOD_Y) / step, at};
}

// Into the field as move_object puts things: one period at most.
static double wrapped(double v, int32_t period)
{
    v = std::fmod(v + FIELD_MARGIN, period);
    if (v < 0)
        v += period;
    return v - FIELD_MARGIN;
}

bool lead_heading(const SEEN_SHIP &shooter, int player, const TRACK &target, uint32_t fire_at,
                  int *heading)
{
    const SIDE_RULES &mine = side_rules(player);
    double shot_v = mine.shot_speed / double(mine.shot_step_ms);

    // A shot is as far out one ms after it leaves as if it had flown a
    // whole step already: measure from a step before that.
    double from = double(int32_t(fire_at - target.at)) + 1.0 - mine.shot_step_ms;
    double dx =
        field_offset(shooter.x, int32_t(std::lround(target.x)), FIELD_PERIOD_X) + target.vx * from;
    double dy =
        field_offset(shooter.y, int32_t(std::lround(target.y)), FIELD_PERIOD_Y) + target.vy * from;
    int guess = heading_along(dx, dy);
    const GUN &gun = ship_guns[player].guns[0];
    dx -= rotate_x(gun.ahead, 0, guess);
    dy -= rotate_y(gun.ahead, 0, guess);

    // |d + v t| = shot_v t; the shots outrun every ship, so a < 0 and the
    // larger root is the one ahead.
    double a = target.vx * target.vx + target.vy * target.vy - shot_v * shot_v;
    double b = 2 * (dx * target.vx + dy * target.vy);
    double c = dx * dx + dy * dy;
    double disc = b * b - 4 * a * c;
    if (disc < 0 || a >= 0)
        return false;
    double t = (-b - std::sqrt(disc)) / (2 * a);
    if (t <= 0 || t > mine.shot_life_ms)
        return false;
    *heading = heading_along(dx + target.vx * t, dy + target.vy * t);
    return true;
}

// How far the game's shots may stray from the straight line of the
// test that comes first, in tenths of a pixel: the guns sit up to 160 off
// the centre, the pair turns a 256th inward, and the field's edges lie
// between.
static const double STRAIGHT_LINE_SLACK = 400;
// The straight line's closest approach is this near to the shots' own,
// in ms: 400 tenths of a pixel at the slowest closing speed the test
// leaves in (the shots gaining on a fleeing ship).
static const uint32_t PAST_CLOSEST_MS = 250;

bool shots_would_hit(const SEEN_SHIP &shooter, int player, int heading, const TRACK &target,
                     uint32_t fire_at, double reach)
{
    const SIDE_RULES &mine = side_rules(player);
    const SIDE_RULES &theirs = side_rules(1 - player);
    const SHIP_GUNS &guns = ship_guns[player];
    const double touch = reach * reach * (mine.shot_radius_sq + theirs.ship_radius_sq);

    // Far off the target's path even as a straight line: no need to
    // move the shots one by one. Near it, they are moved until a little
    // after the straight line's closest approach.
    uint32_t last_move = fire_at + mine.shot_life_ms;
    {
        double shot_v = mine.shot_speed / double(mine.shot_step_ms);
        double from = double(int32_t(fire_at - target.at));
        double dx = target.x + target.vx * from - shooter.x;
        double dy = target.y + target.vy * from - shooter.y;
        dx = field_offset(0, int32_t(dx), FIELD_PERIOD_X);
        dy = field_offset(0, int32_t(dy), FIELD_PERIOD_Y);
        double rvx = target.vx - shot_v * cos_table[heading];
        double rvy = target.vy - shot_v * sin_table[heading];
        double rv_sq = rvx * rvx + rvy * rvy;
        double t = rv_sq > 0
                       ? std::clamp(-(dx * rvx + dy * rvy) / rv_sq, 0.0, double(mine.shot_life_ms))
                       : 0;
        double cx = dx + rvx * t, cy = dy + rvy * t;
        double room = std::sqrt(touch) + STRAIGHT_LINE_SLACK;
        if (cx * cx + cy * cy > room * room)
            return false;
        last_move = std::min(last_move, fire_at + uint32_t(t) + PAST_CLOSEST_MS);
    }

    OBJECT shots[2];
    for (int i = 0; i < guns.count; i++) {
        const GUN &gun = guns.guns[i];
        shots[i] = {};
        shots[i].x = shooter.x + rotate_x(gun.ahead, gun.side, heading);
        shots[i].y = shooter.y + rotate_y(gun.ahead, gun.side, heading);
        shots[i].speed = mine.shot_speed;
        shots[i].angle = (heading + gun.turn) & 255;
    }
    // A new shot touches what it is made on at once; it first moves a
    // millisecond after it is made, then once a step, and goes once older
    // than its life.
    for (uint32_t t = fire_at; t <= last_move; t += t == fire_at ? 1 : mine.shot_step_ms) {
        double ms = double(int32_t(t - target.at));
        double tx = wrapped(target.x + target.vx * ms, FIELD_PERIOD_X);
        double ty = wrapped(target.y + target.vy * ms, FIELD_PERIOD_Y);
        for (int i = 0; i < guns.count; i++) {
            if (t != fire_at)
                move_object(&shots[i]);
            double dx = tx - shots[i].x;
            double dy = ty - shots[i].y;
            if (dx * dx + dy * dy < touch)
                return true;
        }
    }
    return false;
}
