/*
 * Tests both players' held bits in one mask, so a single respawn_ships call serves either or both.
 */
#include "shell/world_step.h"

#include "control/controls.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"

void step_world()
{
    if ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN)
        respawn_ships();
    update_objects();
    collide_objects();
}
