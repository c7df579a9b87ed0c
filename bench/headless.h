// The start of a bench that steps the world alone: Allegro with no
// screen, the build's krel.dat from beside the program, the objects and
// the trigonometry tables.
#ifndef KREL_BENCH_HEADLESS_H
#define KREL_BENCH_HEADLESS_H

// False, said on stderr under the program's name, when any of it fails.
bool start_headless(const char *program, const char *argv0);

#endif
