// The command keys, one table that the local frame, the network frame and
// the replay all read, so that they cannot come to answer different keys.
#ifndef KREL_COMMANDS_H
#define KREL_COMMANDS_H

enum COMMAND {
    COMMAND_QUIT,        // Esc
    COMMAND_PAUSE,       // P
    COMMAND_SCREENSHOT,  // F12
    COMMAND_HAND_OVER_1, // F1: Player 1's ship to the computer and back
    COMMAND_HAND_OVER_2, // F2: Player 2's
    COMMAND_RESPAWN,     // Space: every missing ship back
    COMMAND_NET_FIGURES, // F3: the line of figures (network game, replay) shown or hidden
    COMMAND_COUNT
};

// The key of each command, by the library's scancodes.
extern const int command_keys[COMMAND_COUNT];

// Whether the command's key is down now.
bool command_held(COMMAND command);

// True only on the frame a key goes down; was_down keeps what it was.
bool went_down(bool down, bool *was_down);

#endif
