#include "net/pacing.h"

#include <cmath>

// Within this the two clocks count as one.
static const double IN_STEP_MS = 2;
// Otherwise the follower gives or takes this share of the time that passes: too
// little to see or to move the pace far off real time, enough to close a
// few milliseconds a second.
static const double CORRECTION = 0.004;
// Further ahead than this, the game waits for the other machine, and then
// until the two are in step: the follower alone would take ten seconds to
// close what is left, as at the start, where the joiner begins the host's
// message's way behind.
static const double WAIT_BEYOND_MS = 40;
// Each measurement counts this much against the ones before: the arrival
// of one message jitters, many do not.
static const double SMOOTHING = 1.0 / 16;
static const uint32_t FORGET_AFTER_MS = 250;

void restart_pace(NET_PACE *pace, uint32_t now, uint32_t present)
{
    pace->offset += (now - pace->base) - present;
    pace->base = now - static_cast<double>(present);
    pace->last_now = now;
}

void pace_heard(NET_PACE *pace, uint32_t now, double sample)
{
    // After a silence the other may have stood still or not: what was
    // known of it counts for nothing.
    bool fresh = pace->heard && now - pace->heard_at < FORGET_AFTER_MS;
    pace->offset = fresh ? pace->offset + SMOOTHING * (sample - pace->offset) : sample;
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
    pace->held = pace->heard && pace->offset < (pace->held ? -IN_STEP_MS : -WAIT_BEYOND_MS);
    if (pace->heard) {
        if (pace->held)
            shift(pace, passed);
        else if (pace->follows && pace->offset < -IN_STEP_MS)
            shift(pace, passed * CORRECTION);
        else if (pace->follows && pace->offset > IN_STEP_MS)
            shift(pace, -passed * CORRECTION);
    }
    return static_cast<uint32_t>(std::floor(now - pace->base));
}
