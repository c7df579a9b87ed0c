// One frame of a network game, beside the local frame: the link, the
// command keys, the game clock stepped on the controls both machines
// agree on, the picture, and the pause once both stand at its moment.
#ifndef KREL_NET_FRAME_H
#define KREL_NET_FRAME_H

#include <cstdint>
#include <string>

#include "net/link.h"
#include "net/pacing.h"
#include "net/session.h"

struct NET_GAME {
    NET_LINK link;
    NET_SESSION session;
    NET_PACE pace;
    int local = 0;
    int remote = 1;

    bool p_was_down = false;
    bool hand_over_was_down = false;
    int computer_level = 0; // what F1 or F2 hands the ship to
    int remote_pilot_level = 0;

    // F3's line of figures, and what it shows of the last second.
    bool show_figures = false;
    bool figures_key_was_down = false;
    uint32_t second_began = 0;
    uint64_t replayed_before = 0; // rollback steps when the second began
    uint32_t replayed_last_second = 0;
    uint32_t waiting_since = 0; // 0: not waiting for the other machine

    std::string stats_path; // --net-stats, or empty
    uint32_t started_at = 0;
    uint32_t stats_checks = 0; // hash checks when the file was last written
    uint32_t stats_written_at = 0;
};

// Milliseconds of the wall clock the network game keeps.
uint32_t net_now_ms();

// Nonzero ends the loop as run_frame's does; so does the game's end,
// which leaves game->session.status set.
int run_network_frame(NET_GAME *game);

// Sends what the session has queued, and closes the link after a goodbye.
void flush_outbox(NET_GAME *game);

// The --net-stats file as the game stands at wall time now.
void write_network_stats(const NET_GAME *game, uint32_t now);

#endif
