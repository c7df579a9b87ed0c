/*
 * Polls Allegro's key state by command and detects fresh presses.
 */
#include "app/commands.h"

#include <allegro.h>

// Indexed by COMMAND, so keep the enum's order.
const int command_keys[COMMAND_COUNT] = {
    KEY_ESC, KEY_P, KEY_F12, KEY_F1, KEY_F2, KEY_SPACE, KEY_F3,
};

bool command_held(COMMAND command)
{
    return key[command_keys[command]] != 0;
}

bool went_down(bool down, bool *was_down)
{
    // Must be computed before was_down is overwritten.
    bool pressed = down && !*was_down;
    *was_down = down;
    return pressed;
}
