/*
 * Keeps frame times as a list with a running total, takes rates and quantiles from them, and reads
 * the process's age, its peak memory and the machine's description out of /proc. A caller reads
 * now_ns before and after a piece of work and hands the difference to add_frame_time. The
 * statistics leave the records unchanged, so they can be asked for at any time.
 */
#include "measure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

int64_t now_ns()
{
    // The monotonic clock does not jump when the time of day is set, so the difference of two
    // readings is a true span.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void add_frame_time(FRAME_TIMES *times, int64_t ns)
{
    times->ns.push_back(ns);
    times->total_ns += ns;
}

double frames_per_second(const FRAME_TIMES &times)
{
    if (times.total_ns == 0)
        return 0;
    return times.ns.size() * 1e9 / times.total_ns;
}

double frame_time_us(const FRAME_TIMES &times, double q)
{
    if (times.ns.empty())
        return 0;
    // nth_element reorders what it works on, so it gets a copy and the caller's times keep their
    // order.
    std::vector<int64_t> sorted = times.ns;
    // The nearest rank: 5 times with q 0.5 give index 2, and 101 times with q 0.99 give index 99.
    size_t at = std::min(sorted.size() - 1, size_t(q * (sorted.size() - 1) + 0.5));
    std::nth_element(sorted.begin(), sorted.begin() + at, sorted.end());
    return sorted[at] / 1000.0;
}

double seconds_since_exec()
{
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char line[1024];
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The command name may hold spaces and parentheses; fields go on after
    // the last ')'. starttime is field 22, the 20th after it.
    const char *p = std::strrchr(line, ')');
    if (!p)
        return -1;
    unsigned long long start_ticks = 0;
    // The first space after ')' comes before field 3, so each turn moves one field on until p
    // stands before field 22.
    for (int field = 3; field <= 22 && p; field++) {
        p = std::strchr(p + 1, ' ');
        if (p && field == 22)
            start_ticks = std::strtoull(p + 1, nullptr, 10);
    }
    timespec boot;
    // starttime counts clock ticks from boot with suspended time included, as this clock does. At
    // 100 ticks a second, 12345 ticks are 123.45 s after boot.
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double now = boot.tv_sec + boot.tv_nsec / 1e9;
    return now - double(start_ticks) / sysconf(_SC_CLK_TCK);
}

long peak_memory_kib()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

std::string machine_summary()
{
    std::string model = "unknown processor";
    int processors = 0;
    char line[512];
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "processor", 9) == 0)
                processors++;
            const char *colon = std::strchr(line, ':');
            if (std::strncmp(line, "model name", 10) == 0 && colon) {
                model = colon + 2;
                model.erase(model.find_last_not_of("\n") + 1);
            }
        }
        std::fclose(f);
    }
    std::string load = "?";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fgets(line, sizeof line, f)) {
            load = line;
            load = load.substr(0, load.find(' '));
        }
        std::fclose(f);
    }
    return model + ", " + std::to_string(processors) + " processors, load average " + load;
}
