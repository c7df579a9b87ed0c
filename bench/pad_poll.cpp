#include "pad_poll.h"

#include <algorithm>
#include <cstdio>

#include "control/pad.h"

void run_pad_poll(double seconds, POLL_RESULT *result)
{
    result->pads = pads_present();
    int64_t begin = now_ns();
    int64_t end = begin + int64_t(seconds * 1e9);
    int64_t second_end = begin + 1000000000;
    int64_t slowest = 0;
    while (now_ns() < end) {
        int64_t start = now_ns();
        poll_pads();
        int64_t took = now_ns() - start;
        add_frame_time(&result->times, took);
        slowest = std::max(slowest, took);
        if (start + took >= second_end) {
            result->slowest_each_second.push_back(slowest);
            slowest = 0;
            second_end += 1000000000;
        }
    }
}

void print_pad_poll_header()
{
    std::printf("\npoll_pads, called once a frame:\n\n"
                "| pads | calls | mean us | p50 us | p99 us | max us | slowest each second, "
                "median us |\n"
                "|---|---|---|---|---|---|---|\n");
}

void print_pad_poll_row(const POLL_RESULT &r)
{
    double mean_us = r.times.ns.empty() ? 0 : r.times.total_ns / 1000.0 / r.times.ns.size();
    std::vector<int64_t> slowest = r.slowest_each_second;
    std::sort(slowest.begin(), slowest.end());
    double probe_us = slowest.empty() ? 0 : slowest[slowest.size() / 2] / 1000.0;
    std::printf("| %d | %zu | %.3f | %.3f | %.3f | %.1f | %.1f |\n", r.pads, r.times.ns.size(),
                mean_us, frame_time_us(r.times, 0.5), frame_time_us(r.times, 0.99),
                frame_time_us(r.times, 1.0), probe_us);
}
