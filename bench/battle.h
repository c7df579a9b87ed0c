// A scripted battle for the benchmark: both ships turn, thrust and fire
// without pause, die in turn and come back at once, so explosions are
// always about.
#ifndef KREL_BENCH_BATTLE_H
#define KREL_BENCH_BATTLE_H

#include <cstdint>

// Clears the field, puts both ships at their start places, seeds the
// random numbers and sets the game clock to 0.
void reset_battle(unsigned seed);

// Sets the players' keys for game time now and kills a ship now and then;
// the next frame's update and respawn steps do the rest.
void script_battle(uint32_t now);

// Plays the battle with the real frame, unmeasured, until the game clock
// reaches ms, so that measuring starts with shots and wrecks about.
void warm_up_battle(uint32_t ms);

int objects_alive();

#endif
