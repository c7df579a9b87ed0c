#include "net/pacing.h"

#include <cmath>

// Within this the two clocks count as one.
static const double IN_STEP_MS = 2;
// Otherwise the follower gives or takes this share of the time that passes: too
// little to see or to move the pace far off real time, enough to close a
// few milliseconds a second.
static const double CORRECTION = 0.004;
// Further ahead than this, the game waits for the other machine.
static const double WAIT_BEYOND_MS = 40;
// Each measurement counts this much against the ones before: the arrival
// of one message jitters, many do not. A message can come late but never
// early, so one that says the other is further on counts more.
static const double SMOOTHING_UP = 1.0 / 2;
static const double SMOOTHING_DOWN = 1.0 / 16;
static const uint32_t FORGET_AFTER_MS = 250;

void restart_pace(NET_PACE *pace, uint32_t now, uint32_t present)
{
    pace->offset += (now - pace->base) - present;
    pace->base = now - static_cast<double>(present);
    pace->last_now = now;
}

void pace_heard(NET_PACE *pace, uint32_t now, uint32_t remote_heard, uint32_t input_delay,
                uint32_t round_trip)
{
    double remote = static_cast<double>(remote_heard) - input_delay + round_trip / 2.0;
    double sample = remote - (now - pace->base);
    // After a silence the other may have stood still or not: what was
    // known of it counts for nothing.
    bool fresh = pace->heard && now - pace->heard_at < FORGET_AFTER_MS;
    double smoothing = sample > pace->offset ? SMOOTHING_UP : SMOOTHING_DOWN;
    pace->offset = fresh ? pace->offset + smoothing * (sample - pace->offset) : sample;
    pace->heard = true;
    pace->heard_at = now;
}

// Moving base moves this machine's game against the other's, which the
// smoothed offset follows at once.
static void shift(NET_PACE *pace, double ms)
{
    pace->base += ms;
    pace->offset += ms;
}

uint32_t due_millisecond(NET_PACE *pace, uint32_t now)
{
    double passed = static_cast<uint32_t>(now - pace->last_now);
    pace->last_now = now;
    if (pace->heard) {
        if (pace->offset < -WAIT_BEYOND_MS)
            shift(pace, passed);
        else if (pace->follows && pace->offset < -IN_STEP_MS)
            shift(pace, passed * CORRECTION);
        else if (pace->follows && pace->offset > IN_STEP_MS)
            shift(pace, -passed * CORRECTION);
    }
    return static_cast<uint32_t>(std::floor(now - pace->base));
}
