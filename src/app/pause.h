// The pause: the game and its clock stand still until a key is pressed.
#ifndef KREL_PAUSE_H
#define KREL_PAUSE_H

void pause_game();

// The pause's pieces, for one that also waits on the network:
// every key and both players' controls read as released until pressed
// anew; the pause picture over what the screen shows, taken away again
// by the next frame; and whether a key or a person's pad Start ended it.
void release_all_controls();
void show_pause_picture();
bool pause_key_pressed();

#endif
