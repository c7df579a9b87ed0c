// The players' names, kill counts and health bars, and the respawn prompt.
#ifndef KREL_STATUS_H
#define KREL_STATUS_H

// levels: the computer's level flying each ship, 0 for a player.
void draw_status(const int levels[2]);
// As the seats stand.
void draw_status();

#endif
