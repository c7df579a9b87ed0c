#include "control/pad.h"

#include "core/controls.h"

static bool start_down[MAX_JOYSTICKS];
static bool start_pressed[MAX_JOYSTICKS];

void install_pads()
{
    // Without a pad the driver leaves its complaint in allegro_error, where
    // a later failure's report would pick it up.
    if (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks == 0)
        allegro_error[0] = '\0';
}

void poll_pads()
{
    poll_joystick();
    for (int n = 0; n < MAX_JOYSTICKS; n++) {
        bool down = n < num_joysticks && joy[n].num_buttons > PAD_START_BUTTON &&
                    joy[n].button[PAD_START_BUTTON].b;
        start_pressed[n] = down && !start_down[n];
        start_down[n] = down;
    }
}

int pads_present()
{
    return num_joysticks;
}

static unsigned char stick_controls(const JOYSTICK_STICK_INFO &stick)
{
    if (stick.num_axis < 2)
        return 0;
    int x = stick.axis[0].pos, y = stick.axis[1].pos;
    unsigned char held = 0;
    if (x < -PAD_DEAD_ZONE)
        held |= CONTROL_LEFT;
    if (x > PAD_DEAD_ZONE)
        held |= CONTROL_RIGHT;
    if (y < -PAD_DEAD_ZONE)
        held |= CONTROL_FORWARD;
    if (y > PAD_DEAD_ZONE)
        held |= CONTROL_REVERSE;
    return held;
}

// The driver makes a stick of each pair of axes in the kernel's order, in
// which the d-pad's pair comes last. The pairs between are triggers and
// the right stick; a trigger at rest reads full over, so they stay out.
static int dpad_stick(const JOYSTICK_INFO &pad)
{
    for (int s = pad.num_sticks - 1; s > 0; s--)
        if (pad.stick[s].num_axis == 2)
            return s;
    return -1;
}

unsigned char joystick_controls(const JOYSTICK_INFO &pad)
{
    unsigned char held = 0;
    if (pad.num_sticks > 0)
        held |= stick_controls(pad.stick[0]);
    int dpad = dpad_stick(pad);
    if (dpad > 0)
        held |= stick_controls(pad.stick[dpad]);
    if (pad.num_buttons > PAD_FIRE_BUTTON && pad.button[PAD_FIRE_BUTTON].b)
        held |= CONTROL_FIRE;
    if (pad.num_buttons > PAD_RESPAWN_BUTTON && pad.button[PAD_RESPAWN_BUTTON].b)
        held |= CONTROL_RESPAWN;
    return held;
}

unsigned char pad_controls(int n)
{
    if (n < 0 || n >= num_joysticks)
        return 0;
    return joystick_controls(joy[n]);
}

bool pad_start_pressed(int n)
{
    return n >= 0 && n < MAX_JOYSTICKS && start_pressed[n];
}

bool players_press_start()
{
    for (const PLAYER_SEAT &seat : player_seats)
        if (seat.computer_level == 0 && pad_start_pressed(seat.pad))
            return true;
    return false;
}

void choose_pads(const int asked[2], const bool by_computer[2], int present, int chosen[2],
                 std::string *warnings)
{
    bool taken[MAX_JOYSTICKS] = {};
    for (int p = 0; p < 2; p++) {
        chosen[p] = PAD_NONE;
        if (asked[p] < 0)
            continue;
        if (asked[p] < present) {
            chosen[p] = asked[p];
            taken[asked[p]] = true;
        } else {
            *warnings += "krel: warning: pad " + std::to_string(asked[p]) + " for Player " +
                         std::to_string(p + 1) + " is not connected; Player " +
                         std::to_string(p + 1) + " plays without a pad\n";
        }
    }
    int next = 0;
    for (int p = 0; p < 2; p++) {
        if (asked[p] != PAD_BY_ORDER || by_computer[p])
            continue;
        while (next < present && taken[next])
            next++;
        if (next < present) {
            chosen[p] = next;
            taken[next] = true;
        }
    }
}

std::string seat_pads(const int asked[2])
{
    bool by_computer[2];
    for (int p = 0; p < 2; p++)
        by_computer[p] = player_seats[p].computer_level > 0;
    int chosen[2];
    std::string warnings;
    choose_pads(asked, by_computer, pads_present(), chosen, &warnings);
    for (int p = 0; p < 2; p++)
        player_seats[p].pad = chosen[p];
    return warnings;
}
