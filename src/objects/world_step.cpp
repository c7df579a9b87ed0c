#include "objects/world_step.h"

#include "core/clock.h"
#include "core/controls.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"

int create_starting_ships()
{
    ship1 = create_object(OBJ_SHIP1, 4800, 2400, 192);
    ship2 = create_object(OBJ_SHIP2, 1600, 2400, 64);
    return ship1 && ship2 ? 0 : -1;
}

void step_world(uint32_t ms)
{
    game_clock.store(ms);
    if ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN)
        respawn_ships();
    update_objects();
    collide_objects();
}
