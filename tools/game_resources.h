// Every object of krel.dat, made by this project's own code, in the order
// the game reads them.
#ifndef KREL_TOOLS_GAME_RESOURCES_H
#define KREL_TOOLS_GAME_RESOURCES_H

#include <vector>

#include "datafile_writer.h"

std::vector<DATAFILE_OBJECT> make_game_resources();
void free_game_resources(std::vector<DATAFILE_OBJECT> *objects);

// Frees one object made as make_game_resources makes them; raw ones, and
// DAT_DATA, point at bytes that someone else owns.
void free_resource(DATAFILE_OBJECT *o);

#endif
