// The pause: the game and its clock stand still until a key is pressed.
#ifndef KREL_PAUSE_H
#define KREL_PAUSE_H

void pause_game();

#endif
