// What the game reads from krel.dat, by position.
#ifndef KREL_RESOURCES_H
#define KREL_RESOURCES_H

#include <allegro.h>

// The values index game_data, so they must follow the file's order; 1 is left out because the game
// reads nothing there.
enum {
    SND_EXPLOSION = 0,
    GAME_PAL = 2,
    SHOT1_PIC = 3,
    SHOT1_FADE_PIC = 4,
    SND_FIRE1 = 5,
    SHIP2_PIC = 6,
    SHIP2_THRUST_PIC = 7,
    SHOT2_PIC = 8,
    SHOT2_FADE_PIC = 9,
    SND_FIRE2 = 10,
    PAUSE_PIC = 11,
    RESPAWN_PIC = 12,
    // DECOR_00 to DECOR_11 take twelve positions in a row, 13 to 24.
    DECOR_00 = 13,
    DECOR_11 = 24,
    SHIP1_PIC = 25,
    SHIP1_THRUST_PIC = 26,
    GAME_DATA_COUNT = 27
};

extern DATAFILE *game_data;

#endif
