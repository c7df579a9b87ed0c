#include "app/seats.h"

#include "control/keyboard.h"
#include "control/pad.h"
#include "core/controls.h"
#include "pilot/pilot.h"

void read_controls()
{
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
