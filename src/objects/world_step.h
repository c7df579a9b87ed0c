// The game's world without the frame around it: the two ships where a
// match begins, and one millisecond of play without drawing or the
// keyboard, for a caller that owns the clock and fills player_controls
// itself (the network game, the headless arena).
#ifndef KREL_WORLD_STEP_H
#define KREL_WORLD_STEP_H

#include <cstdint>

// Both ships at their starting places, stamped at the clock as it reads
// now. -1 when memory ran out for either.
int create_starting_ships();

// Sets game_clock to ms, brings back missing ships when either player
// holds CONTROL_RESPAWN, then updates and collides every object. The
// library's timer must not be advancing game_clock meanwhile.
void step_world(uint32_t ms);

#endif
