#include "control/pad.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/controls.h"

static PAD pads[PAD_COUNT];
// What each player asked with --pad, for pads that come later.
static int asked_pads[2] = {PAD_BY_ORDER, PAD_BY_ORDER};
static std::chrono::steady_clock::time_point last_probe;

// The index that the driver's map gives the kernel's code, or -1.
template <typename CODE>
static int find(const CODE *map, int count, int code)
{
    for (int i = 0; map && i < count; i++)
        if (map[i] == code)
            return i;
    return -1;
}

static int button_or(int found, int fallback, int buttons)
{
    if (found >= 0)
        return found;
    return fallback < buttons ? fallback : -1;
}

PAD_LAYOUT pad_layout(int axes, const uint8_t *axis_map, int buttons, const uint16_t *button_map)
{
    PAD_LAYOUT layout;
    // Whatever the first two axes are, they are the stick the pad was
    // meant to be held by; the d-pad only where the driver names it, since
    // the pairs between are triggers and a second stick.
    layout.stick_x = axes >= 2 ? 0 : -1;
    layout.stick_y = axes >= 2 ? 1 : -1;
    layout.hat_x = find(axis_map, axes, ABS_HAT0X);
    layout.hat_y = find(axis_map, axes, ABS_HAT0Y);
    if (layout.hat_x < 0 || layout.hat_y < 0)
        layout.hat_x = layout.hat_y = -1;
    layout.fire = button_or(find(button_map, buttons, BTN_SOUTH), PAD_FIRE_BUTTON, buttons);
    layout.respawn = button_or(find(button_map, buttons, BTN_EAST), PAD_RESPAWN_BUTTON, buttons);
    // A pad whose buttons are named and have no Start pauses with none:
    // its button 7 is something else, often a trigger.
    layout.start = button_map ? find(button_map, buttons, BTN_START)
                              : button_or(-1, PAD_START_BUTTON, buttons);
    return layout;
}

// How far an axis leans from where it rested, -127..127, against the room
// on that side: a trigger resting at one end leans only the other way.
static int lean(const PAD &pad, int axis)
{
    if (axis < 0)
        return 0;
    long long offset = pad.value[axis] - pad.centre[axis];
    long long room = offset < 0 ? pad.centre[axis] + 32767LL : 32767LL - pad.centre[axis];
    if (room <= 0)
        return 0;
    return static_cast<int>(offset * 127 / room);
}

static unsigned char leaning_controls(const PAD &pad, int x_axis, int y_axis)
{
    int x = lean(pad, x_axis), y = lean(pad, y_axis);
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

unsigned char read_pad_controls(const PAD &pad)
{
    const PAD_LAYOUT &l = pad.layout;
    unsigned char held =
        leaning_controls(pad, l.stick_x, l.stick_y) | leaning_controls(pad, l.hat_x, l.hat_y);
    if (l.fire >= 0 && pad.down[l.fire])
        held |= CONTROL_FIRE;
    if (l.respawn >= 0 && pad.down[l.respawn])
        held |= CONTROL_RESPAWN;
    return held;
}

// The kernel's records waiting on the device; false when it has gone.
static bool read_events(PAD *pad)
{
    js_event events[64];
    for (;;) {
        ssize_t got = read(pad->fd, events, sizeof events);
        if (got < 0)
            return errno == EAGAIN || errno == EINTR;
        if (got == 0)
            return false;
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; i++) {
            const js_event &e = events[i];
            int type = e.type & ~JS_EVENT_INIT;
            if (type == JS_EVENT_AXIS && e.number < pad->axes)
                pad->value[e.number] = e.value;
            else if (type == JS_EVENT_BUTTON && e.number < pad->buttons)
                pad->down[e.number] = e.value != 0;
        }
        if (static_cast<size_t>(got) < sizeof events)
            return true;
    }
}

static int open_device(int n)
{
    const char *forms[] = {"/dev/input/js%d", "/dev/js%d"};
    for (const char *form : forms) {
        char path[32];
        std::snprintf(path, sizeof path, form, n);
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

// The pad's counts, maps and state at rest; false when it is no pad.
static bool connect_pad(int n, int fd)
{
    PAD &pad = pads[n];
    pad = PAD();
    uint8_t axes = 0, buttons = 0;
    if (ioctl(fd, JSIOCGAXES, &axes) < 0 || ioctl(fd, JSIOCGBUTTONS, &buttons) < 0) {
        close(fd);
        return false;
    }
    pad.fd = fd;
    pad.axes = axes < PAD_MOST_AXES ? axes : PAD_MOST_AXES;
    pad.buttons = buttons;
    uint8_t axis_map[ABS_CNT];
    uint16_t button_map[KEY_MAX - BTN_MISC + 1];
    bool axes_named = ioctl(fd, JSIOCGAXMAP, axis_map) >= 0;
    bool buttons_named = ioctl(fd, JSIOCGBTNMAP, button_map) >= 0;
    pad.layout = pad_layout(pad.axes, axes_named ? axis_map : nullptr, pad.buttons,
                            buttons_named ? button_map : nullptr);
    // The kernel reports every axis and button as it is on opening.
    if (!read_events(&pad)) {
        close(fd);
        pad = PAD();
        return false;
    }
    for (int a = 0; a < pad.axes; a++)
        pad.centre[a] = pad.value[a];
    // A d-pad rests in the middle, and one held on arrival must not
    // become the middle.
    if (pad.layout.hat_x >= 0)
        pad.centre[pad.layout.hat_x] = pad.centre[pad.layout.hat_y] = 0;
    // Start held on arrival is no press.
    pad.start_down = pad.layout.start >= 0 && pad.down[pad.layout.start];
    return true;
}

static void disconnect_pad(int n)
{
    if (pads[n].fd >= 0)
        close(pads[n].fd);
    pads[n] = PAD();
}

void install_pads()
{
    for (int n = 0; n < PAD_COUNT; n++) {
        int fd = open_device(n);
        if (fd >= 0)
            connect_pad(n, fd);
    }
    last_probe = std::chrono::steady_clock::now();
}

void remove_pads()
{
    for (int n = 0; n < PAD_COUNT; n++)
        disconnect_pad(n);
}

static bool seat_has_pad(const PLAYER_SEAT &seat)
{
    return seat.pad >= 0 && seat.pad < PAD_COUNT && pads[seat.pad].fd >= 0;
}

// Pad n goes to the player who named it, else to the first who plays at
// this machine, has no pad, and neither refused one nor is flown by the
// computer.
static void offer_pad(int n)
{
    for (bool named : {true, false})
        for (int p = 0; p < 2; p++) {
            PLAYER_SEAT &seat = player_seats[p];
            bool wants = named ? asked_pads[p] == n
                               : asked_pads[p] == PAD_BY_ORDER && seat.computer_level == 0;
            if (!wants || seat_has_pad(seat) || seat.key_sets == 0 || player_seats[1 - p].pad == n)
                continue;
            seat.pad = n;
            std::fprintf(stderr, "krel: pad %d is connected; Player %d flies with it\n", n, p + 1);
            return;
        }
}

static void lose_pad(int n)
{
    disconnect_pad(n);
    for (int p = 0; p < 2; p++) {
        if (player_seats[p].pad != n)
            continue;
        player_seats[p].pad = PAD_NONE;
        std::fprintf(stderr,
                     "krel: warning: pad %d of Player %d is gone; Player %d plays without a pad\n",
                     n, p + 1, p + 1);
    }
}

void look_for_pads()
{
    for (int n = 0; n < PAD_COUNT; n++) {
        if (pads[n].fd >= 0)
            continue;
        int fd = open_device(n);
        if (fd >= 0)
            connect_pad(n, fd);
    }
    for (int n = 0; n < PAD_COUNT; n++)
        if (pads[n].fd >= 0)
            offer_pad(n);
}

// Opening a device that is not there costs a failed system call, so the
// missing ones are tried within the frame, once a second.
static void probe_pads()
{
    auto now = std::chrono::steady_clock::now();
    if (now - last_probe < std::chrono::milliseconds(PAD_PROBE_MS))
        return;
    last_probe = now;
    look_for_pads();
}

void poll_pads()
{
    for (int n = 0; n < PAD_COUNT; n++) {
        PAD &pad = pads[n];
        if (pad.fd < 0)
            continue;
        if (!read_events(&pad)) {
            lose_pad(n);
            continue;
        }
        bool down = pad.layout.start >= 0 && pad.down[pad.layout.start];
        pad.start_pressed = down && !pad.start_down;
        pad.start_down = down;
    }
    probe_pads();
}

int pads_present()
{
    int count = 0;
    for (const PAD &pad : pads)
        count += pad.fd >= 0;
    return count;
}

unsigned char pad_controls(int n)
{
    if (n < 0 || n >= PAD_COUNT || pads[n].fd < 0)
        return 0;
    return read_pad_controls(pads[n]);
}

bool pad_start_pressed(int n)
{
    return n >= 0 && n < PAD_COUNT && pads[n].fd >= 0 && pads[n].start_pressed;
}

bool players_press_start()
{
    for (const PLAYER_SEAT &seat : player_seats)
        if (seat.computer_level == 0 && pad_start_pressed(seat.pad))
            return true;
    return false;
}

void choose_pads(const int asked[2], const bool by_computer[2], const bool connected[PAD_COUNT],
                 int chosen[2], std::string *warnings)
{
    bool taken[PAD_COUNT] = {};
    for (int p = 0; p < 2; p++) {
        chosen[p] = PAD_NONE;
        if (asked[p] < 0)
            continue;
        if (connected[asked[p]]) {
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
        while (next < PAD_COUNT && (taken[next] || !connected[next]))
            next++;
        if (next < PAD_COUNT) {
            chosen[p] = next;
            taken[next] = true;
        }
    }
}

std::string seat_pads(const int asked[2])
{
    bool by_computer[2];
    for (int p = 0; p < 2; p++) {
        by_computer[p] = player_seats[p].computer_level > 0;
        asked_pads[p] = asked[p];
    }
    bool connected[PAD_COUNT];
    for (int n = 0; n < PAD_COUNT; n++)
        connected[n] = pads[n].fd >= 0;
    int chosen[2];
    std::string warnings;
    choose_pads(asked, by_computer, connected, chosen, &warnings);
    for (int p = 0; p < 2; p++)
        player_seats[p].pad = chosen[p];
    return warnings;
}
