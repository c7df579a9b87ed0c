/*
 * Defines game_data, the datafile pointer, null until something is assigned.
 */
#include "shell/startup.h"
#include "shell/resources.h"

DATAFILE *game_data = nullptr;
