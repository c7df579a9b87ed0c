// The network game's clock: which millisecond of game is due by the wall
// clock, kept in step with the other machine's. The host keeps real time;
// the joiner follows it, giving and taking a little, so that the errors
// of its measurement cannot drift both off real time as two machines that
// each corrected towards the other would. Either machine that finds itself
// far ahead of the other waits for it instead.
#ifndef KREL_NET_PACING_H
#define KREL_NET_PACING_H

#include <cstdint>

struct NET_PACE {
    double base = 0;       // the game should stand at now - base
    double offset = 0;     // the other's game less this one's, smoothed
    bool heard = false;    // offset has been measured
    uint32_t heard_at = 0; // when it was last
    uint32_t last_now = 0; // the time of the last due_millisecond
    bool follows = false;  // this machine's clock follows the other's
    bool held = false;     // the last due_millisecond waited for the other
};

// The game at millisecond present at time now (in milliseconds of the
// caller's wall clock): at the start, after a pause, and after a stall,
// so that the game goes on from where it stood instead of catching up.
void restart_pace(NET_PACE *pace, uint32_t now, uint32_t present);

// Where the other machine's game stands less this one's, as measured at
// now (session_clock_offset).
void pace_heard(NET_PACE *pace, uint32_t now, double offset);

// The millisecond the game should stand at by now.
uint32_t due_millisecond(NET_PACE *pace, uint32_t now);

#endif
