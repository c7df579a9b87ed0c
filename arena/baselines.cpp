#include "baselines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/clock.h"
#include "core/controls.h"
#include "core/xorshift.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "pilot/pilot.h"
#include "pilot/predict.h"

static const uint32_t WEAVE_MS = 300;
// Facing within this many 256ths of a turn: the chaser thrusts.
static const int FACING = 16;
// Pointing within this many: it fires (about 4 degrees).
static const int POINTING = 3;

struct BASELINE_STATE {
    uint32_t random;
    unsigned char weave;
    uint32_t weave_until;
    RESPAWN_WAIT respawn;
};

static BASELINE_STATE states[2];

static uint32_t next_random(BASELINE_STATE *s)
{
    return xorshift32(&s->random);
}

void reset_baselines(uint32_t seed)
{
    for (int p = 0; p < 2; p++) {
        states[p] = {};
        states[p].random = (seed + 1) * 747796405u + 2891336453u * uint32_t(p + 1);
        if (states[p].random == 0)
            states[p].random = 1;
    }
}

// Where the other ship is from mine, or with lead, where a shot leaving
// now meets it if it keeps its course.
static void aim_point(const OBJECT *mine, const OBJECT *other, int player, bool lead, double *dx,
                      double *dy)
{
    *dx = field_offset(mine->x, other->x, FIELD_PERIOD_X);
    *dy = field_offset(mine->y, other->y, FIELD_PERIOD_Y);
    if (!lead)
        return;
    // Tenths of a pixel a ms: one move a period and a ms.
    double vx = other->speed * cos_table[other->angle] / (other->update_period + 1);
    double vy = other->speed * sin_table[other->angle] / (other->update_period + 1);
    OBJECT shot = {};
    kind_table[ship_guns[player].shot_kind](&shot, 0, 0, 0);
    double shot_v = shot.speed / double(shot.update_period + 1);
    double a = vx * vx + vy * vy - shot_v * shot_v;
    double b = 2 * (*dx * vx + *dy * vy);
    double c = *dx * *dx + *dy * *dy;
    double disc = b * b - 4 * a * c;
    if (disc < 0 || a >= 0)
        return;
    double t = (-b - std::sqrt(disc)) / (2 * a);
    if (t > 0) {
        *dx += vx * t;
        *dy += vy * t;
    }
}

// How far, in 256ths of a turn either way, mine must turn to point at the
// other ship, or with lead where its shot would meet it.
static int aim_gap(const OBJECT *mine, const OBJECT *other, int player, bool lead)
{
    double dx, dy;
    aim_point(mine, other, player, lead, &dx, &dy);
    int toward = static_cast<int>(std::lround(std::atan2(dy, dx) * 128 / M_PI)) & 255;
    return static_cast<signed char>(static_cast<unsigned char>(toward - mine->angle));
}

// Turns the nearer way toward the gap's end and fires when pointing.
static unsigned char turn_and_fire(int gap)
{
    unsigned char held = 0;
    if (gap > 0)
        held |= CONTROL_RIGHT;
    else if (gap < 0)
        held |= CONTROL_LEFT;
    if (std::abs(gap) <= POINTING)
        held |= CONTROL_FIRE;
    return held;
}

static unsigned char chase(const OBJECT *mine, const OBJECT *other, int player, bool lead)
{
    if (!mine || !other)
        return 0;
    int gap = aim_gap(mine, other, player, lead);
    unsigned char held = turn_and_fire(gap);
    if (std::abs(gap) <= FACING)
        held |= CONTROL_FORWARD;
    return held;
}

// The kiter turns to lead the other ship, fires when pointing, closes in
// when farther than its distance and backs away when nearer, with a
// band between where it coasts.
static const double KITE_BAND = 0.1;

// On the wrapping field no two ships are ever farther apart than half the
// field's diagonal (407 pixels): a kiter asked to keep farther off than
// that band allows would back away for ever, so it keeps to the farthest
// it can hold.
static double kite_distance(int pixels)
{
    double farthest = std::hypot(FIELD_PERIOD_X / 2.0, FIELD_PERIOD_Y / 2.0);
    return std::min(pixels * 10.0, farthest / (1 + KITE_BAND));
}

static unsigned char kite(const OBJECT *mine, const OBJECT *other, int player, int distance)
{
    if (!mine || !other)
        return 0;
    int gap = aim_gap(mine, other, player, true);
    unsigned char held = turn_and_fire(gap);
    double ox = field_offset(mine->x, other->x, FIELD_PERIOD_X);
    double oy = field_offset(mine->y, other->y, FIELD_PERIOD_Y);
    double range = std::sqrt(ox * ox + oy * oy);
    double wanted = kite_distance(distance);
    if (range > wanted * (1 + KITE_BAND) && std::abs(gap) <= FACING)
        held |= CONTROL_FORWARD;
    else if (range < wanted * (1 - KITE_BAND))
        held |= CONTROL_REVERSE;
    return held;
}

unsigned char baseline_controls(int baseline, int player, int distance)
{
    BASELINE_STATE *s = &states[player];
    uint32_t now = game_clock.load();
    const OBJECT *mine = player == 0 ? ship1 : ship2;
    const OBJECT *other = player == 0 ? ship2 : ship1;
    // Its own ship gone: Space after the explosion, as the computer pilot does.
    unsigned char held = respawn_after_pause(&s->respawn, !mine, now);
    switch (baseline) {
    case BASELINE_WEAVER:
        if (int32_t(now - s->weave_until) >= 0) {
            s->weave = static_cast<unsigned char>(next_random(s) & 0x1f);
            s->weave_until = now + WEAVE_MS;
        }
        held |= s->weave;
        break;
    case BASELINE_CHASER:
    case BASELINE_LEADING_CHASER:
        held |= chase(mine, other, player, baseline == BASELINE_LEADING_CHASER);
        break;
    case BASELINE_CIRCLER:
        if (mine)
            held |= CONTROL_RIGHT | CONTROL_FORWARD | CONTROL_FIRE;
        break;
    case BASELINE_KITER:
        held |= kite(mine, other, player, distance);
        break;
    default:
        break;
    }
    return held;
}
