// What the computer pilot costs inside the real frame: both ships flown
// by the computer, each player's pilot call timed on its own, a decision
// being a call in which the pilot decided anew.
#ifndef KREL_BENCH_PILOT_COST_H
#define KREL_BENCH_PILOT_COST_H

#include <cstdint>
#include <vector>

struct PILOT_COST {
    int level = 0;
    uint64_t frames = 0;
    uint64_t decisions = 0;
    int64_t all_ns = 0;      // every pilot call
    int64_t decision_ns = 0; // the deciding calls
    int64_t max_decision_ns = 0;
    std::vector<int64_t> decision_times; // ns, for the percentile
    uint64_t game_ms = 0;
    int32_t kills[2] = {0, 0};
};

// Plays seconds of the frame with the computer at level flying both ships.
void run_pilot_cost(double seconds, unsigned seed, int level, PILOT_COST *cost);

void print_pilot_cost_header();
void print_pilot_cost_row(const PILOT_COST &cost);

#endif
