// Watching a network game as a spectator (--watch): the host sends the
// game's recording as it is made, from its start, and the spectator
// plays it as a live replay, a delay behind the players, never ahead of
// what both of them agreed.
#ifndef KREL_WATCH_GAME_H
#define KREL_WATCH_GAME_H

#include "app/options.h"

// After start_game; the exit status: 0 when the game ended or Esc was
// pressed, 1 after a failure or a lost host, said on one line.
int watch_network_game(const char *argv0, const GAME_OPTIONS &options);

#endif
