// Bringing the program up in its fixed order and down again from any
// half-made state.
#ifndef KREL_STARTUP_H
#define KREL_STARTUP_H

int start_game(int argc, char **argv);
void end_game();

#endif
