// A scripted player for headless games: it turns toward the other ship,
// thrusts when roughly facing it and fires when lined up, so kills come
// within seconds. The replay and rollback tests and the replay bench all
// play it.
#ifndef KREL_CHASE_H
#define KREL_CHASE_H

#include <cmath>
#include <cstdlib>

#include "core/controls.h"
#include "objects/object.h"
#include "objects/ship.h"

// What the player holds now; when_gone while its own ship is gone.
inline unsigned char chase(int player, unsigned char when_gone)
{
    const OBJECT *own = player == 0 ? ship1 : ship2;
    const OBJECT *other = player == 0 ? ship2 : ship1;
    if (!own)
        return when_gone;
    if (!other)
        return CONTROL_LEFT;
    double heading = std::atan2(other->y - own->y, other->x - own->x) * 128 / M_PI;
    int diff = (static_cast<int>(std::lround(heading)) - own->angle) & 255;
    if (diff > 127)
        diff -= 256;
    unsigned char held = diff < 0 ? CONTROL_LEFT : diff > 0 ? CONTROL_RIGHT : 0;
    if (std::abs(diff) < 24)
        held |= CONTROL_FORWARD;
    if (std::abs(diff) < 10)
        held |= CONTROL_FIRE;
    return held;
}

#endif
