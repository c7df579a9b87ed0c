// One millisecond of the game without drawing or the keyboard, for a
// caller that owns the clock and fills player_controls itself: the network
// game and the headless arena.
#ifndef KREL_WORLD_STEP_H
#define KREL_WORLD_STEP_H

#include <cstdint>

// Sets game_clock to ms, brings back missing ships when either player
// holds CONTROL_RESPAWN, then updates and collides every object. The
// library's timer must not be advancing game_clock meanwhile.
void step_world(uint32_t ms);

#endif
