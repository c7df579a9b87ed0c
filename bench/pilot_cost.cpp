/*
 * Lets the computer pilot fly both ships and times its calls apart from the rest of the frame. The
 * frame's steps are written out here instead of calling run_frame, because the clock must be read
 * around each pilot call. run_pilot_cost adds to the PILOT_COST it is given, so several rounds can
 * share one, and print_pilot_cost_row turns the totals into means and a p99.
 */
#include "pilot_cost.h"

#include <algorithm>
#include <cstdio>

#include "app/frame.h"
#include "app/seats.h"
#include "app/status.h"
#include "battle.h"
#include "core/clock.h"
#include "core/controls.h"
#include "measure.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "pilot/pilot.h"
#include "screen/dirty.h"

// Targets: the mean cost of a frame's pilot calls, and a decision's p99.
static const double FRAME_TARGET_US = 2;
static const double DECISION_TARGET_US = 50;

void run_pilot_cost(double seconds, unsigned seed, int level, PILOT_COST *cost)
{
    // Clears the field, the keys, the kills and the clock. script_battle is not called in the
    // loop, so no ship is killed by script.
    reset_battle(seed);
    reset_pilots(seed);
    for (PLAYER_SEAT &seat : player_seats)
        seat.computer_level = level;
    cost->level = level;
    uint32_t started = game_clock;
    int64_t end = now_ns() + int64_t(seconds * 1e9);
    while (now_ns() < end) {
        restore_dirty();
        // read_controls with each pilot's call timed apart.
        for (int p = 0; p < 2; p++) {
            // A count that differs after the call shows that the pilot made a decision in it.
            // Calls without one add to all_ns alone, so the frame's mean covers both kinds.
            uint32_t decided = pilot_decisions(p);
            int64_t start = now_ns();
            player_controls[p].held = pilot_controls(p, level);
            int64_t ns = now_ns() - start;
            cost->all_ns += ns;
            if (pilot_decisions(p) != decided) {
                cost->decisions++;
                cost->decision_ns += ns;
                cost->decision_times.push_back(ns);
                if (ns > cost->max_decision_ns)
                    cost->max_decision_ns = ns;
            }
        }
        handle_commands();
        update_objects();
        collide_objects();
        draw_objects();
        draw_status();
        flush_dirty();
        cost->frames++;
    }
    cost->game_ms += game_clock - started;
    // reset_battle set both kill counts to 0, so each round adds just its own.
    cost->kills[0] += kills1;
    cost->kills[1] += kills2;
    reset_seats();
}

void print_pilot_cost_header()
{
    std::printf("\nThe computer pilot flying both ships, each pilot call timed:\n\n"
                "| level | frames | decisions | pilot us/frame (target <= %.0f) "
                "| us/decision mean | p99 (target <= %.0f) | max | game s | kills P1 : P2 |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                FRAME_TARGET_US, DECISION_TARGET_US);
}

void print_pilot_cost_row(const PILOT_COST &c)
{
    double per_frame = c.frames ? c.all_ns / 1000.0 / c.frames : 0;
    double mean = c.decisions ? c.decision_ns / 1000.0 / c.decisions : 0;
    double most = c.max_decision_ns / 1000.0;
    std::vector<int64_t> sorted = c.decision_times;
    std::sort(sorted.begin(), sorted.end());
    // With 200 decisions the index is 198, the second longest; it stays below the size for any
    // count above zero.
    double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100] / 1000.0;
    std::printf("| %d | %llu | %llu | %.3f (%s) | %.2f | %.1f (%s) | %.1f | %.1f | %d : %d |\n",
                c.level, static_cast<unsigned long long>(c.frames),
                static_cast<unsigned long long>(c.decisions), per_frame,
                per_frame <= FRAME_TARGET_US ? "met" : "NOT met", mean, p99,
                p99 <= DECISION_TARGET_US ? "met" : "NOT met", most, c.game_ms / 1000.0, c.kills[0],
                c.kills[1]);
}
