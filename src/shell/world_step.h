// One step of play with no window, sound card or keyboard, for programs
// that keep a clock of their own: the arena, and a peer of a network game.
#ifndef KREL_WORLD_STEP_H
#define KREL_WORLD_STEP_H

// Brings back the missing ships when either player's controls ask for
// it, then runs the updates and the collisions at the game clock, which
// the caller advances (one step a millisecond keeps every update due).
// The controls record must be filled first.
void step_world();

#endif
