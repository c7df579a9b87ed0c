// krel_rollback_bench: what rollback costs a frame. A network game runs
// headless through the real engine while the other player's controls
// change every millisecond and arrive a fixed time late, so every frame
// must replay that many milliseconds before it can step. The same
// controls are played once straight, and the rolled-back game must end in
// that game's state.
#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/controls.h"
#include "data/resources.h"
#include "headless.h"
#include "measure.h"
#include "net/rollback.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"

DATAFILE *game_data = nullptr;

// Player 1 weaves and fires without pause; Player 2's controls are a new
// draw every millisecond, so no prediction of them holds.
static unsigned char local_controls(uint32_t ms)
{
    unsigned char held = CONTROL_FIRE | CONTROL_RESPAWN;
    held |= (ms / 700) % 2 ? CONTROL_LEFT : CONTROL_RIGHT;
    if ((ms / 300) % 3 != 0)
        held |= CONTROL_FORWARD;
    return held;
}

static unsigned char remote_controls(uint32_t ms)
{
    uint32_t draw = ms * 2654435761u;
    return static_cast<unsigned char>(((draw >> 11) & 0x1f) | CONTROL_FIRE | CONTROL_RESPAWN);
}

struct RUN {
    FRAME_TIMES frames;
    double objects = 0;
    uint64_t final_hash = 0;
    ROLLBACK_STATS stats = {};
};

static int objects_alive()
{
    int count = 0;
    for (const OBJECT *obj = object_list.first; obj; obj = obj->next)
        count++;
    return count;
}

// The straight game: the same controls, each in time.
static uint64_t straight_hash(unsigned seed, uint32_t length)
{
    start_rollback(0, seed, 0);
    for (uint32_t ms = 1; ms <= length; ms++) {
        player_controls[0].held = local_controls(ms);
        player_controls[1].held = remote_controls(ms);
        step_world(ms);
    }
    stop_rollback();
    return game_state_hash();
}

// One frame a millisecond: the other's controls for ms - late arrive, the
// local ones are recorded, and the engine replays and steps.
static RUN run_late(unsigned seed, uint32_t length, uint32_t late)
{
    RUN run;
    start_rollback(0, seed, 0);
    uint64_t objects = 0;
    for (uint32_t now = 1; now <= length; now++) {
        int64_t start = now_ns();
        if (now > late)
            add_remote_input(now - late, remote_controls(now - late));
        add_local_input(local_controls(now));
        if (advance_rollback() != ROLLBACK_OK) {
            std::fprintf(stderr, "krel_rollback_bench: the engine stopped at %u\n", now);
            std::exit(1);
        }
        add_frame_time(&run.frames, now_ns() - start);
        objects += objects_alive();
    }
    for (uint32_t ms = length > late ? length - late + 1 : 1; ms <= length; ms++)
        add_remote_input(ms, remote_controls(ms));
    settle_rollback();
    run.objects = double(objects) / length;
    run.final_hash = game_state_hash();
    run.stats = rollback_stats();
    stop_rollback();
    return run;
}

int main(int argc, char **argv)
{
    uint32_t seed = 1;
    uint32_t seconds = 20;
    const BENCH_NUMBER numbers[] = {{"seed", &seed, 0, UINT32_MAX}, {"seconds", &seconds, 1, 3600}};
    if (!read_bench_numbers(argc, argv, numbers, 2)) {
        std::fprintf(stderr, "usage: krel_rollback_bench [--seconds S] [--seed N]\n");
        return 2;
    }
    if (!start_headless("krel_rollback_bench", argv[0]))
        return 1;

    uint32_t length = seconds * 1000;
    uint64_t straight = straight_hash(seed, length);
    std::printf("krel_rollback_bench: %u s of game time a row, seed %u, one frame a "
                "millisecond, headless\n\n",
                seconds, seed);
    std::printf("Machine: %s\n\n", machine_summary().c_str());
    std::printf("| other's controls late by | rollbacks | mean length ms | longest ms "
                "| objects alive | frame p50 us | p99 us | max us | mean us | same end state |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    double mean_150 = 0;
    for (uint32_t late : {0u, 75u, 150u, 300u}) {
        RUN run = run_late(seed, length, late);
        double mean_us = run.frames.total_ns / 1000.0 / run.frames.ns.size();
        if (late == 150)
            mean_150 = mean_us;
        std::printf("| %u ms | %u | %.1f | %u | %.1f | %.1f | %.1f | %.0f | %.1f | %s |\n", late,
                    run.stats.rollbacks,
                    run.stats.rollbacks ? double(run.stats.steps_replayed) / run.stats.rollbacks
                                        : 0.0,
                    run.stats.longest, run.objects, frame_time_us(run.frames, 0.5),
                    frame_time_us(run.frames, 0.99), frame_time_us(run.frames, 1.0), mean_us,
                    run.final_hash == straight ? "yes" : "NO");
    }
    std::printf("\nA 150 ms rollback every frame costs %.0f us of frame time on average "
                "(target under 1000 us: %s)\n",
                mean_150, mean_150 < 1000 ? "met" : "NOT met");
    free_objects();
    unload_datafile(game_data);
    return 0;
}
