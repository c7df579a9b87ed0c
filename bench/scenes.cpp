#include "scenes.h"

#include <algorithm>
#include <allegro.h>
#include <climits>
#include <functional>
#include <random>
#include <utility>

#include "app/frame.h"
#include "app/seats.h"
#include "app/status.h"
#include "battle.h"
#include "core/clock.h"
#include "core/controls.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "screen/dirty.h"
#include "screen/scale.h"

static const size_t COPY_LOG_FRAMES = 4096;
// Long enough for the first shots to fly and the first ship to die.
static const uint32_t WARM_UP_MS = 1000;

// Counts a ship's updates by its update stamp, which changes at most once
// a frame; a new ship starts a new count, so respawns are not updates.
struct SHIP_WATCH {
    const OBJECT *ship = nullptr;
    uint32_t last_update = 0;
    uint32_t seen_at = 0;
    uint64_t updates = 0;
    uint64_t alive_ms = 0;
};

static void watch_ship(SHIP_WATCH *watch, const OBJECT *ship, uint32_t now)
{
    if (ship && ship == watch->ship) {
        if (ship->last_update != watch->last_update)
            watch->updates++;
        watch->alive_ms += now - watch->seen_at;
    }
    watch->ship = ship;
    if (ship)
        watch->last_update = ship->last_update;
    watch->seen_at = now;
}

// The per-round state of the counts that need more than one frame; a
// round's figures start after its warm-up.
struct SHIP_WATCHES {
    SHIP_WATCH ship1, ship2;
    uint32_t start = game_clock;
    int32_t ships_lost_before = kills1 + kills2;
};

static void count_copy(SCENE_RESULT *result, const FRAME_COPY &copy)
{
    result->frames++;
    if (copy.whole) {
        result->whole_copies++;
        result->rects++;
        result->pixels += uint64_t(GAME_W) * GAME_H;
        return;
    }
    for (const COPY_RECT &r : copy.rects) {
        int w = std::min(r.x + r.w, int(GAME_W)) - std::max(r.x, 0);
        int h = std::min(r.y + r.h, int(GAME_H)) - std::max(r.y, 0);
        result->rects++;
        if (w > 0 && h > 0)
            result->pixels += uint64_t(w) * h;
    }
}

static void count_battle(SCENE_RESULT *result, SHIP_WATCHES *watches)
{
    uint32_t now = game_clock;
    int alive = objects_alive();
    result->objects += alive;
    result->objects_max = std::max(result->objects_max, alive);
    watch_ship(&watches->ship1, ship1, now);
    watch_ship(&watches->ship2, ship2, now);
}

static void finish_round(SCENE_RESULT *result, const SHIP_WATCHES &watches)
{
    result->ship_updates += watches.ship1.updates + watches.ship2.updates;
    result->ship_alive_ms += watches.ship1.alive_ms + watches.ship2.alive_ms;
    result->game_ms += game_clock - watches.start;
    result->ships_lost += kills1 + kills2 - watches.ships_lost_before;
}

double per_frame(const SCENE_RESULT &result, uint64_t sum)
{
    return result.frames ? double(sum) / result.frames : 0;
}

double ship_updates_per_second(const SCENE_RESULT &result)
{
    return result.ship_alive_ms ? result.ship_updates * 1000.0 / result.ship_alive_ms : 0;
}

// After a flush, prev_dirty holds what this frame drew; the frame copied
// that and what the frame before drew, or the whole buffer when those
// would have moved more pixels than it holds.
static FRAME_COPY frame_copy(std::vector<COPY_RECT> *before)
{
    FRAME_COPY copy;
    std::vector<COPY_RECT> drawn;
    long area = 0;
    for (const DIRTY_RECT *node = prev_dirty; node; node = node->next) {
        COPY_RECT r = {node->x, node->y, node->background->w, node->background->h};
        drawn.push_back(r);
        area += long(r.w) * r.h;
    }
    for (const COPY_RECT &r : *before)
        area += long(r.w) * r.h;
    copy.whole = area > long(double_buffer->w) * double_buffer->h;
    if (!copy.whole) {
        copy.rects = *before;
        copy.rects.insert(copy.rects.end(), drawn.begin(), drawn.end());
    }
    *before = drawn;
    return copy;
}

// Reservoir sampling, with a generator of its own: the game's rand
// sequence must stay the same in every scene.
static void log_copy(COPY_LOG *log, FRAME_COPY copy, std::minstd_rand *pick)
{
    uint64_t seen = log->seen++;
    if (log->frames.size() < COPY_LOG_FRAMES) {
        log->frames.push_back(std::move(copy));
        return;
    }
    uint64_t slot = std::uniform_int_distribution<uint64_t>(0, seen)(*pick);
    if (slot < COPY_LOG_FRAMES)
        log->frames[slot] = std::move(copy);
}

// run_frame's steps, one by one, in its order.
static void (*const frame_steps[FRAME_STEP_COUNT])() = {
    [] { restore_dirty(); }, read_controls, handle_commands, update_objects,
    collide_objects,         draw_objects,  draw_status,     [] { flush_dirty(); }};

// The same steps, with the flush forced onto its whole-buffer path.
static void whole_buffer_frame()
{
    for (int step = 0; step < FRAME_STEP_COUNT - 1; step++)
        frame_steps[step]();
    dirty_area = INT_MAX;
    frame_steps[FRAME_STEP_COUNT - 1]();
}

// One round of the battle after its warm-up: frame() timed each frame,
// then count_frame() told of it.
static void play_round(double seconds, unsigned seed, SCENE_RESULT *result,
                       const std::function<void()> &frame, const std::function<void()> &count_frame)
{
    reset_battle(seed);
    warm_up_battle(WARM_UP_MS);
    SHIP_WATCHES watches;
    int64_t end = now_ns() + int64_t(seconds * 1e9);
    while (now_ns() < end) {
        script_battle(game_clock);
        int64_t start = now_ns();
        frame();
        add_frame_time(&result->times, now_ns() - start);
        count_frame();
        count_battle(result, &watches);
    }
    finish_round(result, watches);
}

void run_real_frames(double seconds, unsigned seed, SCENE_RESULT *result, COPY_LOG *log)
{
    std::vector<COPY_RECT> before;
    std::minstd_rand pick(seed);
    log->frames.clear();
    log->seen = 0;
    play_round(
        seconds, seed, result, [] { run_frame(); },
        [&] {
            FRAME_COPY copy = frame_copy(&before);
            count_copy(result, copy);
            log_copy(log, std::move(copy), &pick);
        });
}

void run_whole_buffer_frames(double seconds, unsigned seed, SCENE_RESULT *result)
{
    const FRAME_COPY whole = {true, {}};
    play_round(seconds, seed, result, whole_buffer_frame, [&] { count_copy(result, whole); });
}

void run_copy_floor(double seconds, const COPY_LOG &log, SCENE_RESULT *result)
{
    if (log.frames.empty())
        return;
    size_t at = 0;
    int64_t end = now_ns() + int64_t(seconds * 1e9);
    while (now_ns() < end) {
        const FRAME_COPY &copy = log.frames[at];
        at = (at + 1) % log.frames.size();
        int64_t start = now_ns();
        if (copy.whole) {
            show_game_rect(double_buffer, 0, 0, 0, 0, double_buffer->w, double_buffer->h);
        } else {
            for (const COPY_RECT &r : copy.rects)
                show_game_rect(double_buffer, r.x, r.y, r.x, r.y, r.w, r.h);
        }
        add_frame_time(&result->times, now_ns() - start);
        count_copy(result, copy);
    }
}

const char *const frame_step_names[FRAME_STEP_COUNT] = {
    "restore", "controls", "commands", "updates", "collisions", "draws", "status", "flush"};

void run_step_breakdown(double seconds, unsigned seed, STEP_BREAKDOWN *breakdown)
{
    reset_battle(seed);
    warm_up_battle(WARM_UP_MS);
    int64_t end = now_ns() + int64_t(seconds * 1e9);
    while (now_ns() < end) {
        script_battle(game_clock);
        for (int step = 0; step < FRAME_STEP_COUNT; step++) {
            int64_t start = now_ns();
            frame_steps[step]();
            breakdown->ns[step] += now_ns() - start;
        }
        breakdown->frames++;
    }
}
