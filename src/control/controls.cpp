/*
 * Turns keys, pads and the computer pilot into one set of held control bits per player. Each
 * read_controls call polls the pads, then fills each player's bits from the source the seat
 * selects. Changes made by hand_over therefore take effect at the next read.
 */
#include "control/controls.h"

#include <allegro.h>

#include "control/pad.h"
#include "pilot/pilot.h"

PLAYER_CONTROLS player_controls[2] = {{0}, {0}};
PLAYER_SEAT player_seats[2] = {{0, -1, KEY_SET_PLAYER1}, {0, -1, KEY_SET_PLAYER2}};

// Either key of a pair counts; 0 stands for no second key. The grey
// arrows and the keypad's 8, 2, 4, 6 are separate keys, so Player 1 gets
// both.
struct KEY_BINDING {
    unsigned char key_set;
    unsigned char control;
    int main;
    int alternate;
};

static const KEY_BINDING key_bindings[] = {
    {KEY_SET_PLAYER1, CONTROL_LEFT, KEY_LEFT, KEY_4_PAD},
    {KEY_SET_PLAYER1, CONTROL_RIGHT, KEY_RIGHT, KEY_6_PAD},
    {KEY_SET_PLAYER1, CONTROL_FORWARD, KEY_UP, KEY_8_PAD},
    {KEY_SET_PLAYER1, CONTROL_REVERSE, KEY_DOWN, KEY_2_PAD},
    {KEY_SET_PLAYER1, CONTROL_FIRE, KEY_RCONTROL, 0},
    {KEY_SET_PLAYER2, CONTROL_LEFT, KEY_F, 0},
    {KEY_SET_PLAYER2, CONTROL_RIGHT, KEY_H, 0},
    {KEY_SET_PLAYER2, CONTROL_FORWARD, KEY_T, 0},
    {KEY_SET_PLAYER2, CONTROL_REVERSE, KEY_G, 0},
    {KEY_SET_PLAYER2, CONTROL_FIRE, KEY_LCONTROL, 0},
};

unsigned char keyboard_controls(unsigned char key_sets)
{
    unsigned char held = 0;
    for (const KEY_BINDING &b : key_bindings) {
        // key_sets is a mask: a seat holding both sets flies with either player's keys, and 0
        // matches none.
        if ((key_sets & b.key_set) && (key[b.main] || (b.alternate && key[b.alternate])))
            held |= b.control;
    }
    if (key_sets && key[KEY_SPACE])
        held |= CONTROL_RESPAWN;
    return held;
}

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
    // A toggle: with level 3, a person's ship goes to 3, and the next call returns it to 0
    // whatever level is passed.
    seat.computer_level = seat.computer_level > 0 ? 0 : level;
}

void read_controls()
{
    // Must come before the seats are read: pad_controls reports the last poll, and polling can
    // itself change a seat's pad.
    poll_pads();
    for (int p = 0; p < 2; p++) {
        const PLAYER_SEAT &seat = player_seats[p];
        // A ship the computer flies is deaf to its player's keys and pad.
        if (seat.computer_level > 0)
            player_controls[p].held = pilot_controls(p, seat.computer_level);
        else
            player_controls[p].held = keyboard_controls(seat.key_sets) | pad_controls(seat.pad);
    }
}
