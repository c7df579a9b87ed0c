// Fills each player's controls record from whoever flies the ship.
#ifndef KREL_SEATS_H
#define KREL_SEATS_H

// Once a frame, before the commands: fills player_controls from each
// seat's sources.
void read_controls();

#endif
