// The game's sounds, synthesized: Player 1's laser, Player 2's cannon and
// the explosion, as 16-bit mono samples.
#ifndef KREL_TOOLS_SOUND_SYNTH_H
#define KREL_TOOLS_SOUND_SYNTH_H

#include <allegro.h>

enum { SOUND_RATE = 22050 };

SAMPLE *make_laser_sound();
SAMPLE *make_cannon_sound();
SAMPLE *make_explosion_sound();

#endif
