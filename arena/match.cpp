/*
 * Plays one match between two pilots without screen or keyboard and returns its kills, control
 * habits and CPU time. The world, clock, seats and kill counts are global, so begin_match clears
 * them first and only one match can run in a process at a time. The starting ships are created
 * after that; then, for each frame, the clock is set, the controls are read and the world is
 * stepped, in that order. Recording, when asked for, wraps the same loop.
 */
#include "match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/seats.h"
#include "baselines.h"
#include "core/clock.h"
#include "core/controls.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "pilot/pilot.h"
#include "replay/recorder.h"

// A level of 0 marks a baseline, flown by baseline_controls with the last two values; any other
// level goes to the computer's seat, and those two values are not read.
const ARENA_PILOT arena_pilots[] = {
    {"sitter", 0, BASELINE_SITTER, 0},
    {"weaver", 0, BASELINE_WEAVER, 0},
    {"chaser", 0, BASELINE_CHASER, 0},
    {"leadchaser", 0, BASELINE_LEADING_CHASER, 0},
    {"circler", 0, BASELINE_CIRCLER, 0},
    {"kiter200", 0, BASELINE_KITER, 200},
    {"kiter400", 0, BASELINE_KITER, 400},
    {"kiter450", 0, BASELINE_KITER, 450},
    {"level1", 1, 0, 0},
    {"level2", 2, 0, 0},
    {"level3", 3, 0, 0},
    {"level4", 4, 0, 0},
    {"level5", 5, 0, 0},
};
const int arena_pilot_count = sizeof arena_pilots / sizeof *arena_pilots;

// Names must match exactly; an unknown one gives null, which callers use to reject an argument.
// The pointer stays good for the whole run, as the table is static.
const ARENA_PILOT *find_arena_pilot(const std::string &name)
{
    for (const ARENA_PILOT &p : arena_pilots)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Must come before create_starting_ships, as it empties the object list. All random sources are
// seeded from the one seed, so that a match can be repeated.
void begin_match(const ARENA_PILOT *const pilots[2], uint32_t seed)
{
    while (object_list.first)
        remove_object(object_list.first);
    game_clock = 0;
    std::srand(seed);
    reset_pilots(seed);
    reset_baselines(seed);
    reset_seats();
    for (int p = 0; p < 2; p++) {
        // Nobody at the keys: only the computer's seats read anything.
        player_seats[p].key_sets = 0;
        player_seats[p].computer_level = pilots[p]->level;
    }
    kills1 = 0;
    kills2 = 0;
}

void read_match_controls(const ARENA_PILOT *const pilots[2])
{
    // Comes first because a baseline's controls are then assigned over whatever this left for that
    // player.
    read_controls();
    for (int p = 0; p < 2; p++)
        if (pilots[p]->level == 0)
            player_controls[p].held =
                baseline_controls(pilots[p]->baseline, p, pilots[p]->distance);
}

// CPU time of this process alone, so matches running beside it do not count.
static double cpu_now()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// One ms of a side's controls: a flip is a direction held after the
// other one, with or without a pause between.
static void note_habits(unsigned char held, unsigned char *last_thrust, unsigned char *last_turn,
                        CONTROL_HABITS *habits)
{
    const unsigned char thrusts = CONTROL_FORWARD | CONTROL_REVERSE;
    const unsigned char turns = CONTROL_LEFT | CONTROL_RIGHT;
    habits->flying_ms++;
    if (!(held & (thrusts | turns | CONTROL_FIRE)))
        habits->idle_ms++;
    // Both directions at once count as neither and leave the last one standing. Forward, a pause,
    // then reverse is one flip; forward, a pause, then forward is none.
    unsigned char thrust = held & thrusts, turn = held & turns;
    if (thrust && thrust != thrusts) {
        if (*last_thrust && thrust != *last_thrust)
            habits->thrust_flips++;
        *last_thrust = thrust;
    }
    if (turn && turn != turns) {
        if (*last_turn && turn != *last_turn)
            habits->turn_flips++;
        *last_turn = turn;
    }
}

// Starts keeping the match; false, said on stderr, when the file cannot be written.
static bool start_match_recording(const std::string &path, RECORD_HEADER header, uint32_t seed,
                                  const ARENA_PILOT *const pilots[2])
{
    // The header is a copy, so the caller's stays as it was.
    header.seed = seed;
    header.random_from_seed = true;
    for (int p = 0; p < 2; p++)
        header.computer[p] = pilots[p]->level;
    std::string problem;
    if (start_recording(path, header, &problem))
        return true;
    std::fprintf(stderr, "krel_arena: %s\n", problem.c_str());
    return false;
}

MATCH_RESULT play_match(const ARENA_PILOT &player1, const ARENA_PILOT &player2, uint32_t ms,
                        uint32_t seed, const std::string &record_path, const RECORD_HEADER &header,
                        double frame_ms)
{
    const ARENA_PILOT *pilots[2] = {&player1, &player2};
    begin_match(pilots, seed);
    // The same numbers as srand's, on a state a recording can hash.
    bool record = !record_path.empty();
    if (record)
        seed_shared_random(seed);
    // A recording that cannot start costs only the file: the match is still played and counted.
    if (record && !start_match_recording(record_path, header, seed, pilots))
        record = false;
    create_starting_ships();
    const unsigned char nothing_held[2] = {0, 0};
    if (record) {
        end_recorded_frame(nothing_held, 0);
        record_clock_reset();
    }

    MATCH_RESULT result = {};
    unsigned char last_thrust[2] = {0, 0}, last_turn[2] = {0, 0};
    double started = cpu_now();
    // Keeps each frame's time above the one before; a length of 0 would never reach the end of the
    // loop.
    frame_ms = std::max(frame_ms, 1.0);
    uint32_t last = 0;
    for (uint32_t frame = 1;; frame++) {
        // Worked out from the frame number, so rounding does not add up: at 16.7 ms the frames
        // fall at 17, 33 and 50.
        uint32_t t = uint32_t(std::lround(frame * frame_ms));
        if (t > ms)
            break;
        // The controls are read at the step's clock, as a frame reads them.
        game_clock = t;
        record_live_reads();
        read_match_controls(pilots);
        // Controls hold for the whole frame, so they are noted once for each ms since the last
        // one: a 17 ms frame adds 17 to flying_ms. A player without a ship adds nothing.
        for (int p = 0; p < 2; p++)
            for (uint32_t held_ms = last; held_ms < t && (p == 0 ? ship1 : ship2); held_ms++)
                note_habits(player_controls[p].held, &last_thrust[p], &last_turn[p],
                            &result.habits[p]);
        last = t;
        record_world_reads();
        step_world(t);
        if (record) {
            unsigned char held[2] = {player_controls[0].held, player_controls[1].held};
            end_recorded_frame(held, 0);
        }
    }
    finish_recording(true);
    result.cpu_seconds = cpu_now() - started;
    result.kills[0] = kills1;
    result.kills[1] = kills2;
    result.game_seconds = ms / 1000.0;
    while (object_list.first)
        remove_object(object_list.first);
    // The ships were removed with the list, so these pointers must not outlive them.
    ship1 = ship2 = nullptr;
    reset_seats();
    return result;
}
