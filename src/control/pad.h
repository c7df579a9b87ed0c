// Gamepads through the kernel's joystick devices (/dev/input/jsN), read
// here rather than through the library's driver: that driver keeps a pad
// that goes away as it last read it, held controls and all, finds pads
// only at start-up, and knows nothing of which axis or button is which.
//
// On a pad: the first stick, or the d-pad where the driver reports one,
// turns and thrusts; the south button (A on an Xbox-style pad) fires, the
// east button (B) asks for the missing ships as Space does, and Start
// pauses. Where the driver does not say which button is which, buttons 0,
// 1 and 7 do, the common layout's.
#ifndef KREL_PAD_H
#define KREL_PAD_H

#include <cstdint>
#include <string>

// A player's --pad: a pad number, or one of these.
const int PAD_BY_ORDER = -2; // the players' pads in the devices' order
const int PAD_NONE = -1;
const int PAD_HIGHEST = 7; // js0 to js7
const int PAD_COUNT = PAD_HIGHEST + 1;

// How far a stick must lean from where it rested, of 127, before it
// counts; a worn stick's wobble stays inside.
const int PAD_DEAD_ZONE = 40;

// The buttons of a pad whose driver does not name them.
const int PAD_FIRE_BUTTON = 0;
const int PAD_RESPAWN_BUTTON = 1;
const int PAD_START_BUTTON = 7;

const int PAD_MOST_AXES = 64;     // the kernel's ABS_CNT
const int PAD_MOST_BUTTONS = 256; // its event numbers are one byte

// Which axes and buttons the game reads; -1 where the pad has none.
struct PAD_LAYOUT {
    int stick_x, stick_y;
    int hat_x, hat_y;
    int fire, respawn, start;
};

// The layout of a pad with these axes and buttons, from the driver's
// maps of them (the kernel's ABS_ and BTN_ codes, by index), or null
// where the driver gave none.
PAD_LAYOUT pad_layout(int axes, const uint8_t *axis_map, int buttons, const uint16_t *button_map);

// One pad as last read.
struct PAD {
    int fd = -1; // -1: not connected
    int axes = 0;
    int buttons = 0;
    PAD_LAYOUT layout = {};
    int value[PAD_MOST_AXES] = {};  // -32767..32767, as the kernel reports
    int centre[PAD_MOST_AXES] = {}; // where each axis rested when it came
    bool down[PAD_MOST_BUTTONS] = {};
    bool start_down = false;
    bool start_pressed = false; // Start went down at the last poll
};

// The control bits that a pad's state presses.
unsigned char read_pad_controls(const PAD &pad);

// Opens the pads connected now; no pad is no error, and nothing is
// printed.
void install_pads();
void remove_pads();
// Reads the pads' new state, once a frame. A pad that has gone away lets
// go of everything, and its player's seat is left without one; every
// second the devices missing are looked for again, and a new one goes to
// a player who has none. Both print a line on standard error.
void poll_pads();
int pads_present();

// Those of pad n as last polled; none for a missing pad.
unsigned char pad_controls(int n);
// Whether Start went down on pad n at the last poll.
bool pad_start_pressed(int n);

// Whether Start went down at the last poll on the pad of a player whom
// a person flies.
bool players_press_start();

// Each player's pad from what was asked (PAD_BY_ORDER, PAD_NONE or
// a pad number) and which pads are connected. A named pad is that
// player's; the others go, in order, to the players whom a person flies
// and who named none. A named pad that is missing leaves its player
// without one and adds a line to *warnings.
void choose_pads(const int asked[2], const bool by_computer[2], const bool connected[PAD_COUNT],
                 int chosen[2], std::string *warnings);

// Gives the seats their pads as choose_pads does, for the pads connected,
// and keeps what was asked for the pads that come later; returns the
// warnings.
std::string seat_pads(const int asked[2]);

// The devices are looked for again this often.
const int PAD_PROBE_MS = 1000;
// What poll_pads does when that time has come: opens the devices that are
// missing, and offers the pads to the players without one.
void look_for_pads();

#endif
