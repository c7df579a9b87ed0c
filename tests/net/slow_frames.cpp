// Test-only stand-in for a slow machine or a synchronised display:
// preloaded into the game, it makes each frame last KREL_FRAME_MS
// milliseconds by sleeping in poll_joystick, which the game calls once a
// frame, to a fixed beat.
#include <cstdlib>

#include <dlfcn.h>
#include <time.h>

static long long nanoseconds(const timespec &t)
{
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

extern "C" int poll_joystick()
{
    static int (*real)() = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "poll_joystick"));
    static const char *frame_text = std::getenv("KREL_FRAME_MS");
    static const long long frame = (frame_text ? std::atoll(frame_text) : 0) * 1000000LL;
    static long long beat = 0;

    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long at = nanoseconds(now);
    // A frame that took longer than the beat starts the beat anew.
    beat = beat + frame > at ? beat + frame : at;
    timespec until = {static_cast<time_t>(beat / 1000000000LL),
                      static_cast<long>(beat % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    return real ? real() : 0;
}
