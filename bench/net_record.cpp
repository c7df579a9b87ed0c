// krel_net_record_bench: what recording a network game costs. Two
// chasing ships are played straight first; then the joiner's rollback
// game runs on those controls with the host's arriving late, once bare
// and once recording to a file as the network frame does (after every
// step and settle), and the recording's bytes a minute are counted.
#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "chase.h"
#include "core/controls.h"
#include "data/resources.h"
#include "headless.h"
#include "measure.h"
#include "net/rollback.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/world_step.h"
#include "replay/net_recorder.h"
#include "replay/recorder.h"

// start_headless loads the data file into this, and main unloads it at the end.
DATAFILE *game_data = nullptr;

// Stands in game_sound during the games, as start_headless sets up no sound.
static void no_sound(int, int) {}

// What each player held at each ms of the straight game. Index 0 is a filler, so that
// controls[p][ms] belongs to that ms; run_joiner plays the same bytes again.
static std::vector<unsigned char> controls[2];

// Plays the game that the other two are held against: the controls are picked from the state as it
// stands, kept, and applied at once, with nothing late. Returns the hash of the state at the end.
static uint64_t straight_game(unsigned seed, uint32_t length)
{
    start_rollback(0, seed, 0);
    for (int p = 0; p < 2; p++)
        controls[p].assign(1, 0);
    for (uint32_t ms = 1; ms <= length; ms++) {
        for (int p = 0; p < 2; p++) {
            // The respawn control is handed to chase in the second half of each 400 ms, as at 200
            // to 399, so it is let go and pressed anew instead of staying down.
            unsigned char held = chase(p, ms % 400 >= 200 ? CONTROL_RESPAWN : 0);
            controls[p].push_back(held);
            player_controls[p].held = held;
        }
        step_world(ms);
    }
    stop_rollback();
    return game_state_hash();
}

// The cost of one joiner's game. Without a recording the recorder's fields, the chunk calls and
// the bytes stay at zero or empty.
struct RUN {
    int64_t loop_ns = 0;     // the whole game
    int64_t recorder_ns = 0; // inside the recorder's calls
    int64_t longest_call_ns = 0;
    FRAME_TIMES chunk_calls; // the calls that wrote a chunk
    uint64_t final_hash = 0;
    long bytes = 0;
};

// Makes one recorder call and times it alone. A change in the recording's size shows that the call
// wrote a chunk, and such calls are also kept apart for the median and p99.
static void timed_record(RUN *run)
{
    size_t had = recording_bytes().size();
    int64_t start = now_ns();
    record_confirmed();
    int64_t took = now_ns() - start;
    if (recording_bytes().size() != had)
        add_frame_time(&run->chunk_calls, took);
    run->recorder_ns += took;
    if (took > run->longest_call_ns)
        run->longest_call_ns = took;
}

// One frame a millisecond, the host's controls late by late ms.
static RUN run_joiner(unsigned seed, uint32_t length, uint32_t late, const char *path)
{
    RUN run;
    start_rollback(1, seed, 0);
    if (path) {
        std::string problem;
        if (!open_network_recording(path, &problem)) {
            std::fprintf(stderr, "krel_net_record_bench: %s\n", problem.c_str());
            std::exit(1);
        }
        RECORD_HEADER header;
        header.version = "bench";
        header.seed = seed;
        header.side = 1;
        header.levels[0] = header.levels[1] = 3;
        start_network_recording(header);
    }
    int64_t start = now_ns();
    // Runs late ms beyond the end so that the host's last controls still arrive: with late 75 and
    // a length of 600000, those of ms 600000 come in at now 600075.
    for (uint32_t now = 1; now <= length + late; now++) {
        if (now > late)
            add_remote_input(now - late, controls[0][now - late]);
        // The host's controls go in first, so that this settle can take them into account before
        // the next ms is played.
        settle_rollback();
        if (path)
            timed_record(&run);
        if (now <= length) {
            add_local_input(controls[1][now]);
            advance_rollback();
            if (path)
                timed_record(&run);
        }
    }
    // Stopped before the recording is finished, so closing the file is not in the loop's time,
    // while the recorder's calls within the loop are.
    run.loop_ns = now_ns() - start;
    run.final_hash = game_state_hash();
    // The size is taken from the file once the recording is finished, so it includes what the
    // finish wrote.
    if (path) {
        finish_network_recording(true);
        FILE *file = std::fopen(path, "rb");
        std::fseek(file, 0, SEEK_END);
        run.bytes = std::ftell(file);
        std::fclose(file);
    }
    stop_rollback();
    return run;
}

int main(int argc, char **argv)
{
    uint32_t seed = 1;
    uint32_t minutes = 10;
    uint32_t late = 75;
    const BENCH_NUMBER numbers[] = {
        {"seed", &seed, 0, UINT32_MAX}, {"minutes", &minutes, 1, 600}, {"late", &late, 0, 900}};
    if (!read_bench_numbers(argc, argv, numbers, 3)) {
        std::fprintf(stderr, "usage: krel_net_record_bench [--minutes M] [--late MS] [--seed N]\n");
        return 2;
    }
    if (!start_headless("krel_net_record_bench", argv[0]))
        return 1;
    game_sound = no_sound;

    // At most 600 minutes, or 36,000,000 ms, so the length with the lateness added fits in 32
    // bits.
    uint32_t length = minutes * 60000;
    uint64_t straight = straight_game(seed, length);
    // The process number keeps two benches running at once from writing to the same file.
    std::string path = "/tmp/krel_net_record_bench_" + std::to_string(getpid()) + ".krec";
    RUN bare = run_joiner(seed, length, late, nullptr);
    RUN kept = run_joiner(seed, length, late, path.c_str());
    std::remove(path.c_str());

    std::printf("krel_net_record_bench: %u min of game time, the host's controls %u ms late, "
                "seed %u, headless\n",
                minutes, late, seed);
    std::printf("Machine: %s\n\n", machine_summary().c_str());
    double per_ms_bare = bare.loop_ns / 1000.0 / length;
    double per_ms_kept = kept.loop_ns / 1000.0 / length;
    // Nanoseconds to microseconds, then shared over the game's ms. A frame at 60 a second holds
    // 1000 / 60 of them, so 0.06 us a ms prints as 1.0 us a frame.
    double recorder_per_ms = kept.recorder_ns / 1000.0 / length;
    std::printf("game a millisecond: %.2f us bare, %.2f us recording\n", per_ms_bare, per_ms_kept);
    std::printf("the recorder's own calls: %.3f us a millisecond of game, %.1f us in a frame "
                "of 60 a second (16.7 ms)\n",
                recorder_per_ms, recorder_per_ms * 1000.0 / 60.0);
    std::printf("a chunk written (4 a second): median %.0f us, p99 %.0f us, longest call %.0f us\n",
                frame_time_us(kept.chunk_calls, 0.5), frame_time_us(kept.chunk_calls, 0.99),
                kept.longest_call_ns / 1000.0);
    std::printf("recording: %ld bytes, %.0f bytes a minute\n", kept.bytes,
                double(kept.bytes) / minutes);
    // The costs compare only if all three games went the same way; a different state at the end
    // makes the exit code 1.
    bool same = bare.final_hash == straight && kept.final_hash == straight;
    std::printf("both runs end in the straight game's state: %s\n", same ? "yes" : "NO");
    free_objects();
    unload_datafile(game_data);
    return same ? 0 : 1;
}
