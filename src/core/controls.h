// What each player holds this frame, and who flies each ship. The ships
// read only this record; in a local game read_controls() fills it once a
// frame from the keyboard, a gamepad or the computer pilot, and in a
// network game the rollback step fills it from both machines' controls.
#ifndef KREL_CONTROLS_H
#define KREL_CONTROLS_H

enum {
    CONTROL_LEFT = 0x01,
    CONTROL_RIGHT = 0x02,
    CONTROL_FORWARD = 0x04,
    CONTROL_REVERSE = 0x08,
    CONTROL_FIRE = 0x10,
    CONTROL_RESPAWN = 0x20 // asks for every missing ship to come back
};

// Bits of PLAYER_SEAT.key_sets.
enum {
    KEY_SET_PLAYER1 = 0x01, // arrows or keypad 4/6/8/2, right Ctrl
    KEY_SET_PLAYER2 = 0x02  // F, H, T, G, left Ctrl
};

struct PLAYER_CONTROLS {
    unsigned char held;
};

// Index 0 is Player 1.
extern PLAYER_CONTROLS player_controls[2];

struct PLAYER_SEAT {
    int computer_level;     // 0: a person flies; 1..5: the computer at that level
    int pad;                // -1: none
    unsigned char key_sets; // which players' keys this player uses
};

extern PLAYER_SEAT player_seats[2];

// Puts both seats back to a person each at their own keys, nothing held.
void reset_seats();

// Hands the player's ship to the computer at level, or back to the
// person when the computer flies it.
void hand_over(int player, int level);

#endif
