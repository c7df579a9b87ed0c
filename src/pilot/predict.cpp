#include "pilot/predict.h"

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
        r.ship_kind = p == 0 ? OBJ_SHIP1 : OBJ_SHIP2;
        r.shot_kind = ship_guns[p].shot_kind;
        OBJECT ship = made(r.ship_kind);
        OBJECT shot = made(r.shot_kind);
        // Updates fall due once strictly more than the period has passed.
        r.ship_step_ms = ship.update_period + 1;
        r.shot_step_ms = shot.update_period + 1;
        r.fire_wait_ms = ship.fire_period + 1;
        r.shot_life_ms = shot_lives[p].life;
        r.hit_points = ship.hit_points;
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
    int32_t d = (b - a) % period;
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

static OBJECT body(const SEEN_SHIP &ship)
{
    OBJECT obj = {};
    obj.x = ship.x;
    obj.y = ship.y;
    obj.speed = ship.speed;
    obj.angle = ship.angle;
    return obj;
}

void next_place(const SEEN_SHIP &ship, int32_t *x, int32_t *y)
{
    OBJECT obj = body(ship);
    move_object(&obj);
    *x = obj.x;
    *y = obj.y;
}

// The first update at or after t of something that moved at last and
// moves every step ms.
static uint32_t next_move(uint32_t last, uint32_t step, uint32_t t)
{
    uint32_t since = t - last;
    uint32_t steps = (since + step - 1) / step;
    return last + (steps ? steps : 1) * step;
}

bool lead_heading(const SEEN_SHIP &shooter, int player, const SEEN_SHIP &target,
                  uint32_t now, uint32_t fire_at, int *heading)
{
    const SIDE_RULES &mine = side_rules(player);
    const SIDE_RULES &theirs = side_rules(1 - player);
    int32_t tx, ty;
    next_place(target, &tx, &ty);
    // Per millisecond, from one exact move of each.
    double vx = field_offset(target.x, tx, FIELD_PERIOD_X) / double(theirs.ship_step_ms);
    double vy = field_offset(target.y, ty, FIELD_PERIOD_Y) / double(theirs.ship_step_ms);
    double shot_v = mine.shot_speed / double(mine.shot_step_ms);

    // The target's place when the shot leaves, seen from the shooter's guns.
    double ahead = (fire_at - now) + 1.0 - mine.shot_step_ms;
    double dx = field_offset(shooter.x, target.x, FIELD_PERIOD_X) + vx * ahead;
    double dy = field_offset(shooter.y, target.y, FIELD_PERIOD_Y) + vy * ahead;
    int guess = heading_along(dx, dy);
    const GUN &gun = ship_guns[player].guns[0];
    dx -= rotate_x(gun.ahead, 0, guess);
    dy -= rotate_y(gun.ahead, 0, guess);

    // |d + v t| = shot_v t, the sooner root.
    double a = vx * vx + vy * vy - shot_v * shot_v;
    double b = 2 * (dx * vx + dy * vy);
    double c = dx * dx + dy * dy;
    double disc = b * b - 4 * a * c;
    if (disc < 0)
        return false;
    double root = std::sqrt(disc);
    double t1 = (-b - root) / (2 * a);
    double t2 = (-b + root) / (2 * a);
    double t = t1 > 0 && (t2 <= 0 || t1 < t2) ? t1 : t2;
    if (t <= 0 || t > mine.shot_life_ms)
        return false;
    *heading = heading_along(dx + vx * t, dy + vy * t);
    return true;
}

bool shots_would_hit(const SEEN_SHIP &shooter, int player, int heading,
                     const SEEN_SHIP &target, uint32_t now, uint32_t fire_at, double reach)
{
    const SIDE_RULES &mine = side_rules(player);
    const SIDE_RULES &theirs = side_rules(1 - player);
    const SHIP_GUNS &guns = ship_guns[player];
    const double touch = reach * reach * (mine.shot_radius_sq + theirs.ship_radius_sq);

    OBJECT foe = body(target);
    uint32_t foe_move = next_move(target.last_move, theirs.ship_step_ms, now + 1);
    while (foe_move <= fire_at) {
        move_object(&foe);
        foe_move += theirs.ship_step_ms;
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
    // A new shot first moves a millisecond after it is made, and goes once
    // older than its life.
    uint32_t shot_move = fire_at + 1;
    uint32_t end = fire_at + mine.shot_life_ms;
    while (shot_move <= end) {
        // Whichever moves first; touching is tested after every move.
        if (foe_move <= shot_move) {
            move_object(&foe);
            foe_move += theirs.ship_step_ms;
        } else {
            for (int i = 0; i < guns.count; i++)
                move_object(&shots[i]);
            shot_move += mine.shot_step_ms;
        }
        for (int i = 0; i < guns.count; i++) {
            double dx = foe.x - shots[i].x;
            double dy = foe.y - shots[i].y;
            if (dx * dx + dy * dy < touch)
                return true;
        }
    }
    return false;
}
