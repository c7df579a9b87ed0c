#include "control/keyboard.h"

#include <allegro.h>

#include "core/controls.h"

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
        if ((key_sets & b.key_set) && (key[b.main] || (b.alternate && key[b.alternate])))
            held |= b.control;
    }
    if (key_sets && key[KEY_SPACE])
        held |= CONTROL_RESPAWN;
    return held;
}
