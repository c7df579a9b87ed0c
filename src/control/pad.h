// Gamepads through the library's joystick driver: installed at start-up,
// polled once a frame, read as the same control bits as the keys, and
// given to the players.
//
// On a pad: the left stick or the d-pad turns and thrusts, button 0 fires,
// button 1 asks for the missing ships as Space does, and button 7 (Start
// on the Linux driver's common layout, that of an Xbox-style pad) pauses.
#ifndef KREL_PAD_H
#define KREL_PAD_H

#include <string>

#include <allegro.h>

// A player's --pad: a pad number, or one of these.
const int PAD_BY_ORDER = -2; // the players' pads in the library's order
const int PAD_NONE = -1;
const int PAD_HIGHEST = 7; // the library numbers at most eight

// How far a stick must lean, of the library's 127, before it counts; a
// resting or worn stick stays inside.
const int PAD_DEAD_ZONE = 40;

const int PAD_FIRE_BUTTON = 0;
const int PAD_RESPAWN_BUTTON = 1;
const int PAD_START_BUTTON = 7;

// Installs the driver; no pad is no error, and nothing is printed.
void install_pads();
// Reads the pads' new state; once a frame.
void poll_pads();
int pads_present();

// The control bits that a pad's state presses.
unsigned char joystick_controls(const JOYSTICK_INFO &pad);
// Those of pad n as last polled; none for a missing pad.
unsigned char pad_controls(int n);
// Whether Start went down on pad n at the last poll.
bool pad_start_pressed(int n);

// Whether Start went down at the last poll on the pad of a player whom
// a person flies.
bool players_press_start();

// Each player's pad from what was asked (PAD_BY_ORDER, PAD_NONE or
// a pad number) and how many pads there are. A named pad is that
// player's; the others go, in order, to the players whom a person flies
// and who named none. A named pad that is missing leaves its player
// without one and adds a line to *warnings.
void choose_pads(const int asked[2], const bool by_computer[2], int present, int chosen[2],
                 std::string *warnings);

// Gives the seats their pads as choose_pads does, for the pads present;
// returns the warnings.
std::string seat_pads(const int asked[2]);

#endif
