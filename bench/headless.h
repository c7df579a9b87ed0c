// The start of a bench that steps the world alone: Allegro with no
// screen, the build's krel.dat from beside the program, the objects and
// the trigonometry tables.
#ifndef KREL_BENCH_HEADLESS_H
#define KREL_BENCH_HEADLESS_H

#include <cstdint>

// False, said on stderr under the program's name, when any of it fails.
bool start_headless(const char *program, const char *argv0);

// A whole number a bench takes on its command line as --name N.
struct BENCH_NUMBER {
    const char *name;
    uint32_t *value;
    uint32_t least, most;
};

// Reads the command line into the numbers; false for any other argument,
// a value missing, not a whole number, or out of its range.
bool read_bench_numbers(int argc, char **argv, const BENCH_NUMBER *numbers, int count);

#endif
