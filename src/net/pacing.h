// The network game's clock: which millisecond of game is due by the wall
// clock, kept in step with the other machine's.
#ifndef KREL_NET_PACING_H
#define KREL_NET_PACING_H

#include <cstdint>

struct NET_PACE {
    uint32_t clock_base = 0; // the game should stand at now - clock_base
    uint32_t last_slowed = 0;
};

// The game at millisecond present at time now (in milliseconds of the
// caller's wall clock): at the start, and again after a pause.
void restart_pace(NET_PACE *pace, uint32_t now, uint32_t present);

// Where the other machine's game stands now, as far as this one can tell:
// its newest controls (remote_heard, which came at heard_at) are for its
// present plus one plus the input delay, sent half a round trip ago.
int64_t remote_present_estimate(uint32_t remote_heard, uint32_t heard_at, uint32_t input_delay,
                                uint32_t round_trip, uint32_t now);

// The millisecond the game should stand at by the wall clock, slowed
// while this machine runs ahead of the other.
uint32_t due_millisecond(NET_PACE *pace, uint32_t now, uint32_t present, int64_t remote_present);

#endif
