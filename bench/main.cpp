// krel_bench: runs the game's real frame through a scripted battle on the
// X11 screen and on a memory screen, next to a whole-buffer copy of the
// same scene and a loop that only copies the same rectangles.
#include <allegro.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frame.h"
#include "app/startup.h"
#include "battle.h"
#include "measure.h"
#include "pad_poll.h"
#include "pilot/pilot.h"
#include "pilot_cost.h"
#include "scenes.h"
#include "screen/scale.h"

struct OPTIONS {
    double seconds = 10;
    int rounds = 5;
    unsigned seed = 1;
    int scale = 1;
    bool x11 = true;
    bool memory = true;
    bool poll_only = false; // only poll_pads's cost, for a run with pads
    int pin = -1;           // the core the measuring thread keeps to, or none
};

// Returns 0 when the options can be used, 1 for a usage error. An option that takes a value
// matches only when another argument follows it, so a trailing --seed falls through to the last
// else and is refused.
static int parse_options(int argc, char **argv, OPTIONS *options)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--seconds") == 0 && i + 1 < argc) {
            options->seconds = std::atof(argv[++i]);
        } else if (std::strcmp(arg, "--rounds") == 0 && i + 1 < argc) {
            options->rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(arg, "--seed") == 0 && i + 1 < argc) {
            options->seed = unsigned(std::atoi(argv[++i]));
        } else if (std::strcmp(arg, "--scale") == 0 && i + 1 < argc) {
            options->scale = std::atoi(argv[++i]);
            if (options->scale < 1 || options->scale > LARGEST_SCALE)
                return 1;
        } else if (std::strcmp(arg, "--pin") == 0 && i + 1 < argc) {
            options->pin = std::atoi(argv[++i]);
            // CPU_SET, which main calls with this number, takes cores from 0 to CPU_SETSIZE - 1.
            if (options->pin < 0 || options->pin >= CPU_SETSIZE)
                return 1;
        } else if (std::strcmp(arg, "--poll-only") == 0) {
            options->poll_only = true;
        } else if (std::strcmp(arg, "--screen") == 0 && i + 1 < argc) {
            std::string which = argv[++i];
            // "both" turns on the two of them; an unknown word leaves the two false and is refused
            // below.
            options->x11 = which == "x11" || which == "both";
            options->memory = which == "memory" || which == "both";
            if (!options->x11 && !options->memory)
                return 1;
        } else {
            return 1;
        }
    }
    // atof and atoi give 0 for text that is no number, so this check also refuses --rounds abc.
    return options->seconds > 0 && options->rounds > 0 ? 0 : 1;
}

// Prints one scene as a row under the table heading that main prints. The copying floors play no
// battle, so they get a dash for objects and for ship updates.
static void print_row(const char *screen_name, const char *scene, const SCENE_RESULT &r,
                      bool battle)
{
    std::printf("| %s | %s | %.0f | %.1f | %.0f | %.1f%% | ", screen_name, scene,
                frames_per_second(r.times), per_frame(r, r.rects), per_frame(r, r.pixels),
                100 * per_frame(r, r.whole_copies));
    if (battle)
        std::printf("%.1f / %d | ", per_frame(r, r.objects), r.objects_max);
    else
        std::printf("- | ");
    // Quantile 0.5 is the median, and 1.0 picks the last of the sorted times, the longest frame.
    std::printf("%.1f | %.1f | %.0f | ", frame_time_us(r.times, 0.5), frame_time_us(r.times, 0.99),
                frame_time_us(r.times, 1.0));
    if (battle)
        std::printf("%.1f |\n", ship_updates_per_second(r));
    else
        std::printf("- |\n");
}

static const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// One screen's figures, gathered over all the rounds: the real frame and the whole-buffer frame, a
// floor for each that does the copying alone, and the real frame's time split by step.
struct SCREEN_RESULTS {
    const char *name;
    SCENE_RESULT real, whole, floor, whole_floor;
    STEP_BREAKDOWN steps;
};

// Runs the scenes on whatever screen points to now, in rounds that take
// turns, each round of each scene starting the same battle afresh.
static SCREEN_RESULTS bench_screen(const char *screen_name, double whole_target,
                                   const OPTIONS &options)
{
    SCREEN_RESULTS results = {screen_name, {}, {}, {}, {}, {}};
    // With the defaults, 10 s in 5 rounds gives each scene 2 s a round. Taking turns spreads a
    // slow spell of the machine over the scenes instead of letting it fall on one.
    double slice = options.seconds / options.rounds;
    // The floor of the whole-buffer scene: one whole copy a frame, nothing else.
    COPY_LOG whole_only;
    whole_only.frames.push_back({true, {}});
    for (int round = 0; round < options.rounds; round++) {
        // A new log each round: the real frames fill it with the copies they made, and the floor
        // then repeats those, so run_copy_floor must come after run_real_frames.
        COPY_LOG log;
        run_real_frames(slice, options.seed, &results.real, &log);
        run_whole_buffer_frames(slice, options.seed, &results.whole);
        run_copy_floor(slice, log, &results.floor);
        run_copy_floor(slice, whole_only, &results.whole_floor);
        run_step_breakdown(slice, options.seed, &results.steps);
    }
    print_row(screen_name, "real frame", results.real, true);
    print_row(screen_name, "whole buffer", results.whole, true);
    print_row(screen_name, "copying floor", results.floor, false);
    print_row(screen_name, "whole copy only", results.whole_floor, false);

    // Both ratios are built on the real frame's rate. With 300 frames a second real, 150
    // whole-buffer and 360 for the floor, speedup is 2.0 and over_floor 1.2, which meets the 1.25
    // target.
    double real_fps = frames_per_second(results.real.times);
    double speedup = real_fps / frames_per_second(results.whole.times);
    double over_floor = frames_per_second(results.floor.times) / real_fps;
    std::printf("| %s | real / whole buffer frame rate: %.3f (target >= %.1f, %s); "
                "real frame time / copying floor: %.3f (target <= 1.25, %s); "
                "game time %.1f s, ships lost %lld |\n",
                screen_name, speedup, whole_target, verdict(speedup >= whole_target), over_floor,
                verdict(over_floor <= 1.25), results.real.game_ms / 1000.0,
                static_cast<long long>(results.real.ships_lost));
    return results;
}

// Prints a table with a row for each screen measured and a column for each step, the last column
// being the sum of the row's means.
static void print_breakdowns(const SCREEN_RESULTS *results, int count)
{
    std::printf("\nMean time of each step of the real frame, us:\n\n| screen |");
    for (const char *name : frame_step_names)
        std::printf(" %s |", name);
    std::printf(" sum |\n|---|");
    for (int step = 0; step < FRAME_STEP_COUNT; step++)
        std::printf("---|");
    std::printf("---|\n");
    for (int i = 0; i < count; i++) {
        double sum = 0;
        std::printf("| %s |", results[i].name);
        const STEP_BREAKDOWN &steps = results[i].steps;
        for (int64_t ns : steps.ns) {
            // steps.ns holds totals over all the frames: 5,000,000 ns in 1000 frames prints as
            // 5.00 us. With no frames it prints 0 instead of dividing by zero.
            double us = steps.frames ? ns / 1000.0 / steps.frames : 0;
            std::printf(" %.2f |", us);
            sum += us;
        }
        std::printf(" %.2f |\n", sum);
    }
}

// Exits with 2 for a bad command line and 1 when the game cannot start or the thread cannot be
// pinned. A missed target is printed as NOT met and does not change the exit code.
int main(int argc, char **argv)
{
    // Read before the options and start_game, so that the time since main covers the whole start.
    int64_t main_start = now_ns();
    OPTIONS options;
    if (parse_options(argc, argv, &options) != 0) {
        std::fprintf(stderr, "usage: krel_bench [--seconds S] [--rounds N] [--seed N] "
                             "[--scale N] [--screen x11|memory|both] [--pin CORE] [--poll-only]\n");
        return 2;
    }
    GAME_OPTIONS game;
    game.scale = options.scale;
    if (start_game(argv[0], game) != 0) {
        end_game();
        return 1;
    }
    // Only this thread: the library's timer thread, started by now, ticks
    // every millisecond, and on the same core each tick would land in the
    // middle of a frame or a decision being timed.
    if (options.pin >= 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(options.pin, &cores);
        // A pid of 0 means the calling thread alone, so threads already running keep the cores
        // they had.
        if (sched_setaffinity(0, sizeof cores, &cores) != 0) {
            std::perror("krel_bench: --pin");
            end_game();
            return 1;
        }
    }

    // Prints the row without its heading, so that it can follow on below the table of an earlier
    // run.
    if (options.poll_only) {
        POLL_RESULT poll;
        run_pad_poll(options.seconds / options.rounds, &poll);
        print_pad_poll_row(poll);
        end_game();
        return 0;
    }

    // The first frame comes before any of the report, so the start figures hold no printing time.
    // The memory peak is read here too, since VmHWM does not fall again and the scenes would raise
    // it.
    reset_battle(options.seed);
    run_frame();
    double first_since_exec = seconds_since_exec();
    double first_since_main = (now_ns() - main_start) / 1e9;
    long startup_peak = peak_memory_kib();

    std::printf("krel_bench: %.1f s a scene in %d rounds, seed %u, %dx%d 8-bit screen "
                "(scale %d), driver %s\n\n",
                options.seconds, options.rounds, options.seed, SCREEN_W, SCREEN_H,
                picture_place.scale, gfx_driver->name);
    std::printf("Machine: %s\n\n", machine_summary().c_str());
    if (options.pin >= 0)
        std::printf("Measuring thread pinned to core %d; the library's timer thread is not\n\n",
                    options.pin);
    std::printf("First frame flushed %.3f s after the process started "
                "(%.3f s after main)\n\n",
                first_since_exec, first_since_main);
    std::printf("| screen | scene | frames/s | rects/frame | game pixels/frame | whole copies "
                "| objects alive (mean / max) | p50 us | p99 us | max us "
                "| ship updates/s of game time |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");

    SCREEN_RESULTS results[2];
    // Results fill the array from the front: with --screen memory the one entry is results[0], and
    // print_breakdowns reads just the first count.
    int count = 0;
    if (options.x11)
        results[count++] = bench_screen("X11", 1.5, options);
    if (options.memory) {
        // The frame code draws to whatever screen points to; the X11
        // driver's own bitmap must be back before shut-down releases it.
        BITMAP *x11_screen = screen;
        // SCREEN_W and SCREEN_H come from Allegro's graphics driver, not from screen, so the sizes
        // stay right while screen points to the memory bitmap.
        BITMAP *memory_screen = create_bitmap(SCREEN_W, SCREEN_H);
        screen = memory_screen;
        results[count++] = bench_screen("memory", 10, options);
        screen = x11_screen;
        destroy_bitmap(memory_screen);
    }

    print_breakdowns(results, count);

    print_pilot_cost_header();
    // Each level has its own PILOT_COST, which the rounds add to; every round starts from the same
    // seed.
    for (int level = PILOT_LOWEST_LEVEL; level <= PILOT_HIGHEST_LEVEL; level++) {
        PILOT_COST cost;
        for (int round = 0; round < options.rounds; round++)
            run_pilot_cost(options.seconds / options.rounds, options.seed, level, &cost);
        print_pilot_cost_row(cost);
    }
    std::printf("\nPeak memory (VmHWM): %ld KiB at the first frame, %ld KiB at the end "
                "(with the benchmark's own records of every frame time)\n",
                startup_peak, peak_memory_kib());
    // Last, so that rows of runs with pads can follow on (run.sh).
    POLL_RESULT poll;
    run_pad_poll(options.seconds / options.rounds, &poll);
    print_pad_poll_header();
    print_pad_poll_row(poll);
    end_game();
    return 0;
}
