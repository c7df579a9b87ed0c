// Bringing the program up in its fixed order and down again from any
// half-made state.
#ifndef KREL_STARTUP_H
#define KREL_STARTUP_H

#include <string>

#include "app/options.h"

// The resource file the options and the program's place name.
std::string game_data_path(const char *argv0, const GAME_OPTIONS &options);

int start_game(const char *argv0, const GAME_OPTIONS &options);

// The part of start_game after the screen and the resource file: the
// seeded random numbers, the objects and tables, the palette, the
// explosion frames and the star field into the double buffer, in the
// order a replay's random numbers follow.
int start_world(const GAME_OPTIONS &options);
void end_game();

#endif
