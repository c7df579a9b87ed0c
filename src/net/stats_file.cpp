#include "net/stats_file.h"

#include <algorithm>
#include <cstdio>

void write_net_stats(const std::string &path, const NET_FIGURES &f)
{
    double seconds = std::max(1u, f.wall_ms) / 1000.0;
    std::string temporary = path + ".new";
    FILE *out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return;
    const ROLLBACK_STATS &r = f.rollbacks;
    std::fprintf(out, "game_ms %u\n", f.game_ms);
    std::fprintf(out, "wall_ms %u\n", f.wall_ms);
    std::fprintf(out, "pace %.4f\n", f.game_ms / (seconds * 1000));
    std::fprintf(out, "confirmed_ms %u\n", f.confirmed_ms);
    std::fprintf(out, "hash_checks %u\n", f.hash_checks);
    std::fprintf(out, "rollbacks %u\n", r.rollbacks);
    std::fprintf(out, "rollback_mean_ms %.1f\n",
                 r.rollbacks ? double(r.steps_replayed) / r.rollbacks : 0.0);
    std::fprintf(out, "rollback_longest_ms %u\n", r.longest);
    std::fprintf(out, "round_trip_ms %u\n", f.round_trip_ms);
    std::fprintf(out, "input_delay_ms %u\n", f.input_delay);
    std::fprintf(out, "clock_offset_ms %.1f\n", f.clock_offset_ms);
    std::fprintf(out, "remote_change_lag_mean_ms %.1f\n",
                 f.lag_count ? double(f.lag_total) / f.lag_count : 0.0);
    std::fprintf(out, "remote_change_lag_longest_ms %u\n", f.lag_longest);
    std::fprintf(out, "sent_bytes_per_s %.0f\n", f.bytes_sent / seconds);
    std::fprintf(out, "received_bytes_per_s %.0f\n", f.bytes_received / seconds);
    std::fprintf(out, "stranger_datagrams %llu\n",
                 static_cast<unsigned long long>(f.stranger_datagrams));
    std::fprintf(out, "forged_dropped %llu\n", static_cast<unsigned long long>(f.forged_dropped));
    bool ok = std::fclose(out) == 0;
    if (ok)
        std::rename(temporary.c_str(), path.c_str());
}
