// The game clock: milliseconds of game time, advanced by the library's
// timer in a local game and set by the caller in a headless or network one.
#ifndef KREL_CLOCK_H
#define KREL_CLOCK_H

#include <atomic>
#include <cstdint>

// A reader sees each value the game reads: a recording keeps which reads
// saw the timer move, a replay hands the game those values back.
// Null (the default) reads the count itself.
typedef uint32_t (*CLOCK_READER)(uint32_t counted);
extern CLOCK_READER clock_reader;

// The counter, advanced by the library's timer thread, so atomic; every
// read goes through clock_reader when one is set.
struct GAME_CLOCK {
    std::atomic<uint32_t> count{0};

    uint32_t load() const
    {
        uint32_t counted = count.load();
        return clock_reader ? clock_reader(counted) : counted;
    }
    void store(uint32_t ms)
    {
        count.store(ms);
    }
    operator uint32_t() const
    {
        return load();
    }
    GAME_CLOCK &operator=(uint32_t ms)
    {
        store(ms);
        return *this;
    }
    GAME_CLOCK &operator+=(uint32_t ms)
    {
        count.fetch_add(ms);
        return *this;
    }
};

extern GAME_CLOCK game_clock;

// The timer callback: one millisecond.
void tick();

#endif
