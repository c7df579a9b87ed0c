// Checks a resource file's structure and layout before the library loads
// it, since load_datafile crashes on a damaged file.
#ifndef KREL_RESOURCE_CHECK_H
#define KREL_RESOURCE_CHECK_H

#include <string>

// Allegro's object type of every position the game reads; 0 for entry 1,
// which may hold anything.
int expected_type(int index);

// 0 when the file at path is safe to load and holds what the game reads;
// otherwise nonzero, with one line in *reason saying what is wrong.
int check_datafile(const char *path, std::string *reason);

#endif
