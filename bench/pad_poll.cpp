/*
 * Times poll_pads back to back for the given span, then look_for_pads by itself, and prints the
 * two as one table row.
 */
#include "pad_poll.h"

#include <cstdio>

#include "control/pad.h"

void run_pad_poll(double seconds, POLL_RESULT *result)
{
    result->pads = pads_present();
    int64_t end = now_ns() + int64_t(seconds * 1e9);
    while (now_ns() < end) {
        int64_t start = now_ns();
        poll_pads();
        add_frame_time(&result->times, now_ns() - start);
    }
    // Within poll_pads this search comes up about once a second, too seldom in a short run for
    // quantiles, so it is called 2000 times here.
    for (int i = 0; i < 2000; i++) {
        int64_t start = now_ns();
        look_for_pads();
        add_frame_time(&result->looks, now_ns() - start);
    }
}

void print_pad_poll_header()
{
    std::printf("\npoll_pads, called once a frame:\n\n"
                "| pads | calls | mean us | p50 us | p99 us | max us | look_for_pads p50 us | "
                "its max us |\n"
                "|---|---|---|---|---|---|---|---|\n");
}

// Kept apart from the heading so that a --poll-only run can print the row alone.
void print_pad_poll_row(const POLL_RESULT &r)
{
    double mean_us = r.times.ns.empty() ? 0 : r.times.total_ns / 1000.0 / r.times.ns.size();
    std::printf("| %d | %zu | %.3f | %.3f | %.3f | %.1f | %.2f | %.1f |\n", r.pads,
                r.times.ns.size(), mean_us, frame_time_us(r.times, 0.5),
                frame_time_us(r.times, 0.99), frame_time_us(r.times, 1.0),
                frame_time_us(r.looks, 0.5), frame_time_us(r.looks, 1.0));
}
