// The three ways of running the scripted battle that the benchmark sets
// side by side: the real frame, the same frame copying the whole buffer,
// and a bare loop that only copies the real frame's rectangles.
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

// A uniform sample of the copies of a run of the real frame, replayed by
// the copying floor; a log of every frame would swell peak memory.
struct COPY_LOG {
    std::vector<FRAME_COPY> frames;
    uint64_t seen = 0;
};

struct SCENE_RESULT {
    FRAME_TIMES times;
    double rects_per_frame = 0;
    double pixels_per_frame = 0;
    double whole_copy_share = 0;
    double objects_mean = 0;
    int objects_max = 0;
    // Ship updates per second of game time, per ship on the field.
    double ship_updates_per_second = 0;
    uint32_t game_ms = 0;
    int32_t ships_lost = 0;
};

enum { FRAME_STEP_COUNT = 7 };
extern const char *const frame_step_names[FRAME_STEP_COUNT];

// Mean time of each of run_frame's steps, in microseconds a frame.
struct STEP_BREAKDOWN {
    double us[FRAME_STEP_COUNT] = {};
    uint64_t frames = 0;
};

SCENE_RESULT run_real_frames(double seconds, unsigned seed, COPY_LOG *log);
SCENE_RESULT run_whole_buffer_frames(double seconds, unsigned seed);
SCENE_RESULT run_copy_floor(double seconds, const COPY_LOG &log);
// The real frame's steps called one by one, as run_frame calls them, each
// timed on its own.
STEP_BREAKDOWN run_step_breakdown(double seconds, unsigned seed);

#endif
