/*
 * Defines the shared pointer to the game's datafile, null at start.
 */
#include "data/resources.h"

DATAFILE *game_data = nullptr;
