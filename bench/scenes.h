// The three ways of running the scripted battle that the benchmark sets
// side by side: the real frame, the same frame copying the whole buffer,
// and a bare loop that only copies the real frame's rectangles. Each call
// adds one round to a result, so rounds of the three can alternate and a
// change in the machine's load falls on all three alike.
#ifndef KREL_BENCH_SCENES_H
#define KREL_BENCH_SCENES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure.h"

struct COPY_RECT {
    int x, y, w, h;
};

// What one frame copied to the screen: its rectangles, or the whole buffer.
struct FRAME_COPY {
    bool whole;
    std::vector<COPY_RECT> rects;
};

// A uniform sample of the copies of a round of the real frame, replayed by
// the copying floor; a log of every frame would swell peak memory.
struct COPY_LOG {
    std::vector<FRAME_COPY> frames;
    uint64_t seen = 0;
};

// Sums over every frame of every round.
struct SCENE_RESULT {
    FRAME_TIMES times;
    uint64_t frames = 0;
    uint64_t rects = 0;
    uint64_t pixels = 0;
    uint64_t whole_copies = 0;
    uint64_t objects = 0;
    int objects_max = 0;
    uint64_t ship_updates = 0;
    uint64_t ship_alive_ms = 0;
    uint64_t game_ms = 0;
    int64_t ships_lost = 0;
};

double per_frame(const SCENE_RESULT &result, uint64_t sum);
// Ship updates per second of game time, per ship on the field.
double ship_updates_per_second(const SCENE_RESULT &result);

enum { FRAME_STEP_COUNT = 8 };
extern const char *const frame_step_names[FRAME_STEP_COUNT];

// Time spent in each of run_frame's steps.
struct STEP_BREAKDOWN {
    int64_t ns[FRAME_STEP_COUNT] = {};
    uint64_t frames = 0;
};

void run_real_frames(double seconds, unsigned seed, SCENE_RESULT *result, COPY_LOG *log);
void run_whole_buffer_frames(double seconds, unsigned seed, SCENE_RESULT *result);
void run_copy_floor(double seconds, const COPY_LOG &log, SCENE_RESULT *result);
// The real frame's steps called one by one, as run_frame calls them, each
// timed on its own.
void run_step_breakdown(double seconds, unsigned seed, STEP_BREAKDOWN *breakdown);

#endif
