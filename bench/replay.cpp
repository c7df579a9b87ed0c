// krel_replay_bench: what a recording costs and how fast a replay seeks.
// A headless game of two chasing ships runs frames as the local loop
// does, the clock moving by one millisecond before some frames, inside
// others and not at all in the rest; it is played once without and once
// with the recorder, and the recording is then replayed and jumped in.
#include <allegro.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chase.h"
#include "chase_frame.h"
#include "core/clock.h"
#include "core/controls.h"
#include "data/resources.h"
#include "headless.h"
#include "measure.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "replay/player.h"
#include "replay/recorder.h"

DATAFILE *game_data = nullptr;

static void no_sound(int, int) {}

static void fresh_world(unsigned seed)
{
    end_replay();
    free_objects();
    init_objects();
    reset_seats();
    ship1 = ship2 = nullptr;
    kills1 = kills2 = 0;
    seed_shared_random(seed);
}

// The world half of the local frame, FRAMES_PER_MS frames a millisecond
// as the real loop runs on this machine (bench/RESULTS.md: 13000 frames/s).
enum { FRAMES_PER_MS = 13 };

static double play(unsigned seed, uint32_t ms, const char *record_path, long *bytes)
{
    fresh_world(seed);
    game_clock.count = 0;
    if (record_path) {
        RECORD_HEADER header;
        header.version = "bench";
        header.seed = seed;
        std::string problem;
        if (!start_recording(record_path, header, &problem)) {
            std::fprintf(stderr, "krel_replay_bench: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    begin_recorded_game();
    uint64_t frames = 0;
    int64_t start = now_ns();
    while (game_clock.count.load() < ms) {
        unsigned char held[2] = {chase(0, CONTROL_RESPAWN), chase(1, CONTROL_RESPAWN)};
        int phase = static_cast<int>(frames++ % FRAMES_PER_MS);
        if (phase == 0)
            game_clock.count += 1;
        play_chase_frame(held, 0);
    }
    double us_per_frame = (now_ns() - start) / 1000.0 / double(frames);
    finish_recording(true);
    if (record_path && bytes) {
        FILE *file = std::fopen(record_path, "rb");
        std::fseek(file, 0, SEEK_END);
        *bytes = std::ftell(file);
        std::fclose(file);
    }
    return us_per_frame;
}

int main(int argc, char **argv)
{
    uint32_t minutes = 30;
    unsigned seed = 1;
    const BENCH_NUMBER numbers[] = {{"minutes", &minutes, 1, 600}};
    if (!read_bench_numbers(argc, argv, numbers, 1)) {
        std::fprintf(stderr, "usage: krel_replay_bench [--minutes M]\n");
        return 2;
    }
    if (!start_headless("krel_replay_bench", argv[0]))
        return 1;
    game_sound = no_sound;
    const char *file = "/tmp/krel_replay_bench.krec";
    uint32_t ms = minutes * 60000;

    std::printf("krel_replay_bench: %u min of game time, %d frames a ms, headless\n%s\n\n", minutes,
                FRAMES_PER_MS, machine_summary().c_str());
    double bare = play(seed, 60000, nullptr, nullptr);
    long minute_bytes = 0;
    double kept = play(seed, 60000, file, &minute_bytes);
    std::printf("world half of a frame: %.3f us bare, %.3f us recorded: %.3f us a frame\n", bare,
                kept, kept - bare);
    std::printf("bytes a minute of this game: %ld\n", minute_bytes);

    long bytes = 0;
    play(seed, ms, file, &bytes);
    RECORDING recording;
    std::string problem;
    if (!read_recording(file, &recording, &problem)) {
        std::fprintf(stderr, "krel_replay_bench: %s\n", problem.c_str());
        return 1;
    }
    fresh_world(seed);
    begin_replay(&recording);
    int64_t start = now_ns();
    seek_replay(ms);
    double through = (now_ns() - start) / 1e9;
    std::printf("%u min recording: %ld bytes; played through headless in %.2f s (%s)\n", minutes,
                bytes, through, replay_state() == REPLAY_ENDED ? "as recorded" : "NOT as recorded");
    uint32_t at = replay_time();
    FRAME_TIMES jumps;
    for (int i = 0; i < 20; i++) {
        uint32_t back = at - 10000 - uint32_t(i) * 37;
        start = now_ns();
        seek_replay(back);
        add_frame_time(&jumps, now_ns() - start);
        seek_replay(at);
    }
    std::printf("jump 10 s back at %u s: median %.1f ms, worst %.1f ms\n", at / 1000,
                frame_time_us(jumps, 0.5) / 1000, frame_time_us(jumps, 1.0) / 1000);
    std::remove(file);
    return 0;
}
