// Timing and memory figures for the benchmark: frame-time statistics and
// what /proc says about this process.
#ifndef KREL_BENCH_MEASURE_H
#define KREL_BENCH_MEASURE_H

#include <cstdint>
#include <string>
#include <vector>

// Monotonic time in nanoseconds.
int64_t now_ns();

struct FRAME_TIMES {
    std::vector<int64_t> ns;
    int64_t total_ns = 0;
};

void add_frame_time(FRAME_TIMES *times, int64_t ns);
double frames_per_second(const FRAME_TIMES &times);
// The q-th quantile (0..1) of the recorded frame times, in microseconds.
double frame_time_us(const FRAME_TIMES &times, double q);

// Seconds since the kernel started this process (10 ms resolution).
double seconds_since_exec();

// Processor model, number of processors and load average, for the report.
std::string machine_summary();

// Peak resident memory (VmHWM) in KiB, or -1 when /proc cannot tell.
long peak_memory_kib();

#endif
