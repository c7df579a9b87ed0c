// The --net-stats file: the network game's figures, one "name value" a
// line, for tests and benchmarks to read while the game runs.
#ifndef KREL_NET_STATS_FILE_H
#define KREL_NET_STATS_FILE_H

#include <cstdint>
#include <string>

#include "net/rollback.h"

struct NET_FIGURES {
    uint32_t game_ms = 0;
    uint32_t confirmed_ms = 0;
    uint32_t hash_checks = 0;
    ROLLBACK_STATS rollbacks = {};
    uint32_t round_trip_ms = 0;
    uint64_t lag_total = 0; // the other's changes of controls, game ms late
    uint32_t lag_count = 0;
    uint32_t lag_longest = 0;
    uint64_t bytes_sent = 0;
    uint64_t datagrams_sent = 0;
    uint64_t bytes_received = 0;     // the player's datagrams only
    uint64_t stranger_datagrams = 0; // from anyone else
    uint64_t forged_dropped = 0;     // with the player's address, not its seal
    uint32_t wall_ms = 0;            // since the game began
    uint32_t input_delay = 0;
    double clock_offset_ms = 0; // the other's game less this one's, as measured
    uint32_t viewers = 0;       // watching the host's game now
    uint32_t viewers_turned_away = 0;
    uint64_t viewer_forged_dropped = 0; // with a viewer's address, not its seal
};

// Replaces the file whole, so that a reader never sees half of one.
void write_net_stats(const std::string &path, const NET_FIGURES &figures);

#endif
