/*
 * Holds both players' input records and seats, which start and reset to a person at their own
 * keys.
 */
#include "core/controls.h"

PLAYER_CONTROLS player_controls[2] = {{0}, {0}};
PLAYER_SEAT player_seats[2] = {{0, -1, KEY_SET_PLAYER1}, {0, -1, KEY_SET_PLAYER2}};

void reset_seats()
{
    player_seats[0] = {0, -1, KEY_SET_PLAYER1};
    player_seats[1] = {0, -1, KEY_SET_PLAYER2};
    player_controls[0].held = 0;
    player_controls[1].held = 0;
}

void hand_over(int player, int level)
{
    PLAYER_SEAT &seat = player_seats[player];
    // Any computer level above 0 becomes 0, whatever level is passed; a person's seat takes level.
    seat.computer_level = seat.computer_level > 0 ? 0 : level;
}
