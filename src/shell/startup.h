// Bringing the program up in its fixed order and down again from any
// half-made state.
#ifndef KREL_STARTUP_H
#define KREL_STARTUP_H

#include "shell/options.h"

int start_game(const char *argv0, const GAME_OPTIONS &options);
void end_game();

#endif
