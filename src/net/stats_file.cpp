/*
 * Works out a network game's figures and writes them out as text. One table takes the caller's
 * struct as doubles, with rates and means computed on the way, and a single loop prints it to a
 * temporary file that then takes the real name. Nothing is kept between calls.
 */
#include "net/stats_file.h"

#include <algorithm>
#include <cstdio>

namespace {

struct STATS_LINE {
    const char *name;
    double value;
    // Digits after the point, handed to fprintf as the precision.
    int decimals;
};

// A zero count gives 0 instead of a division by zero; 7 over 2 gives 3.5.
double mean(uint64_t total, uint32_t count)
{
    return count ? double(total) / count : 0.0;
}

} // namespace

void write_net_stats(const std::string &path, const NET_FIGURES &f)
{
    // At least 1 ms, so the divisions below are defined at the start; with 500, 2000 bytes sent
    // print as 4000 a second.
    double seconds = std::max(1u, f.wall_ms) / 1000.0;
    const ROLLBACK_STATS &r = f.rollbacks;
    // Counts fit a double exactly, so they print as whole numbers.
    const STATS_LINE lines[] = {
        {"game_ms", double(f.game_ms), 0},
        {"wall_ms", double(f.wall_ms), 0},
        {"pace", f.game_ms / (seconds * 1000), 4},
        {"confirmed_ms", double(f.confirmed_ms), 0},
        {"hash_checks", double(f.hash_checks), 0},
        {"rollbacks", double(r.rollbacks), 0},
        {"rollback_mean_ms", mean(r.steps_replayed, r.rollbacks), 1},
        {"rollback_longest_ms", double(r.longest), 0},
        {"round_trip_ms", double(f.round_trip_ms), 0},
        {"input_delay_ms", double(f.input_delay), 0},
        {"clock_offset_ms", f.clock_offset_ms, 1},
        {"remote_change_lag_mean_ms", mean(f.lag_total, f.lag_count), 1},
        {"remote_change_lag_longest_ms", double(f.lag_longest), 0},
        {"sent_bytes_per_s", f.bytes_sent / seconds, 0},
        {"received_bytes_per_s", f.bytes_received / seconds, 0},
        {"sent_datagrams_per_s", f.datagrams_sent / seconds, 1},
        {"stranger_datagrams", double(f.stranger_datagrams), 0},
        {"forged_dropped", double(f.forged_dropped), 0},
        {"viewers", double(f.viewers), 0},
        {"viewers_turned_away", double(f.viewers_turned_away), 0},
        {"viewer_forged_dropped", double(f.viewer_forged_dropped), 0},
    };
    std::string temporary = path + ".new";
    FILE *out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return;
    for (const STATS_LINE &line : lines)
        std::fprintf(out, "%s %.*f\n", line.name, line.decimals, line.value);
    // Closing flushes what is still buffered, so the rename must come after; if it fails, the
    // earlier file stays.
    if (std::fclose(out) == 0)
        std::rename(temporary.c_str(), path.c_str());
}
