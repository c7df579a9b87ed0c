// The world half of the local frame for a headless recorded chase: the
// replay tests and the replay bench play the same frame, with the timer
// free to move between the updates and the collisions.
#ifndef KREL_CHASE_FRAME_H
#define KREL_CHASE_FRAME_H

#include <cstdint>

#include "core/clock.h"
#include "core/controls.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "replay/recorder.h"

inline void play_chase_frame(const unsigned char held[2], uint32_t ticks_between)
{
    record_world_reads();
    player_controls[0].held = held[0];
    player_controls[1].held = held[1];
    if ((held[0] | held[1]) & CONTROL_RESPAWN)
        respawn_ships();
    update_objects();
    if (ticks_between)
        game_clock.count += ticks_between;
    collide_objects();
    if (recording())
        end_recorded_frame(held, 0);
}

#endif
