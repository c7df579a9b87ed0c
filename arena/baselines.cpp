#include "baselines.h"

#include <cmath>
#include <cstdlib>

#include "core/clock.h"
#include "core/controls.h"
#include "core/xorshift.h"
#include "objects/motion.h"
#include "objects/ship.h"
#include "pilot/pilot.h"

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

static int32_t nearer_way(int32_t d, int32_t period)
{
    if (d > period / 2)
        return d - period;
    if (d < -period / 2)
        return d + period;
    return d;
}

static unsigned char chase(const OBJECT *mine, const OBJECT *other)
{
    if (!mine || !other)
        return 0;
    double dx = nearer_way(other->x - mine->x, FIELD_PERIOD_X);
    double dy = nearer_way(other->y - mine->y, FIELD_PERIOD_Y);
    int toward = static_cast<int>(std::lround(std::atan2(dy, dx) * 128 / M_PI)) & 255;
    int gap = static_cast<signed char>(static_cast<unsigned char>(toward - mine->angle));
    unsigned char held = 0;
    if (gap > 0)
        held |= CONTROL_RIGHT;
    else if (gap < 0)
        held |= CONTROL_LEFT;
    if (std::abs(gap) <= FACING)
        held |= CONTROL_FORWARD;
    if (std::abs(gap) <= POINTING)
        held |= CONTROL_FIRE;
    return held;
}

unsigned char baseline_controls(int baseline, int player)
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
        held |= chase(mine, other);
        break;
    default:
        break;
    }
    return held;
}
