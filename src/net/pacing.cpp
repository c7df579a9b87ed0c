#include "net/pacing.h"

// The clock gives back a millisecond this often while it runs ahead of
// the other machine's.
static const uint32_t SLOW_EVERY_MS = 10;
static const int64_t ALLOWED_LEAD_MS = 2;

void restart_pace(NET_PACE *pace, uint32_t now, uint32_t present)
{
    pace->clock_base = now - present;
}

int64_t remote_present_estimate(uint32_t remote_heard, uint32_t heard_at, uint32_t input_delay,
                                uint32_t round_trip, uint32_t now)
{
    int64_t at_send = static_cast<int64_t>(remote_heard) - 1 - input_delay;
    return at_send + round_trip / 2 + (now - heard_at);
}

uint32_t due_millisecond(NET_PACE *pace, uint32_t now, uint32_t present, int64_t remote_present)
{
    int64_t lead = static_cast<int64_t>(present) - remote_present;
    if (lead > ALLOWED_LEAD_MS && now - pace->last_slowed >= SLOW_EVERY_MS) {
        pace->clock_base++;
        pace->last_slowed = now;
    }
    return now - pace->clock_base;
}
