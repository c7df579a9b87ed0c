#include "battle.h"

#include <allegro.h>
#include <cstdlib>

#include "app/frame.h"
#include "core/clock.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"

// A ship dies every this many ms of game time, the two in turn; each
// explosion lasts about 320 ms, so one is nearly always on screen.
static const uint32_t KILL_INTERVAL = 400;

static uint32_t next_kill;
static int next_victim;

void reset_battle(unsigned seed)
{
    while (object_list.first)
        remove_object(object_list.first);
    create_starting_ships();
    kills1 = 0;
    kills2 = 0;
    std::srand(seed);
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
    next_kill = KILL_INTERVAL;
    next_victim = 0;
    game_clock = 0;
}

void script_battle(uint32_t now)
{
    key[KEY_RCONTROL] = 1;
    key[KEY_LCONTROL] = 1;
    key[KEY_SPACE] = 1;

    // Turn one way, then the other, with thrust on and off at other
    // rhythms, so the ships weave about the field.
    bool phase1 = (now / 700) % 2 == 0;
    key[KEY_LEFT] = phase1;
    key[KEY_RIGHT] = !phase1;
    key[KEY_UP] = (now / 300) % 3 != 0;
    key[KEY_DOWN] = 0;
    bool phase2 = (now / 900) % 2 == 0;
    key[KEY_F] = !phase2;
    key[KEY_H] = phase2;
    key[KEY_T] = (now / 500) % 2 == 0;
    key[KEY_G] = 0;

    // The ship's own update finds no hit points left and dies as in play.
    if (now >= next_kill) {
        OBJECT *victim = next_victim == 0 ? ship1 : ship2;
        if (victim)
            victim->hit_points = 0;
        next_victim = 1 - next_victim;
        next_kill = now + KILL_INTERVAL;
    }
}

void warm_up_battle(uint32_t ms)
{
    while (game_clock < ms) {
        script_battle(game_clock);
        run_frame();
    }
}

int objects_alive()
{
    int count = 0;
    for (const OBJECT *obj = object_list.first; obj; obj = obj->next)
        count++;
    return count;
}
