/*
 * Places the two starting ships and runs one step of play in a fixed order: clock, respawn,
 * updates, collisions.
 */
#include "objects/world_step.h"

#include "core/clock.h"
#include "core/controls.h"
#include "core/world.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"

int create_starting_ships()
{
    const START_PLACE &p1 = start_places[0];
    const START_PLACE &p2 = start_places[1];
    ship1 = create_object(OBJ_SHIP1, p1.x, p1.y, p1.angle);
    ship2 = create_object(OBJ_SHIP2, p2.x, p2.y, p2.angle);
    return ship1 && ship2 ? 0 : -1;
}

void step_world(uint32_t ms)
{
    // Stored first, since respawned ships are stamped with it and updates fall due by it.
    game_clock.store(ms);
    if ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN)
        respawn_ships();
    update_objects();
    collide_objects();
}
