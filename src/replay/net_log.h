// A network game's recording, a chunk for every quarter second of agreed
// game time: the moments where either player's controls changed and the
// moments the game paused after, since the network game steps its world
// one millisecond at a time on both players' controls and nothing else.
#ifndef KREL_NET_LOG_H
#define KREL_NET_LOG_H

#include <cstdint>
#include <vector>

#include "replay/frame_log.h"

// The most game time in one chunk (a pause ends one early); the chunk's
// hash comes with it, so a replay checks the state four times a second
// and a watcher is never more than this behind the players' agreed moment.
enum { NET_CHUNK_MS = 250 };

struct NET_LOG {
    FRAME_CODEC codec;        // controls as of the last moment logged
    uint32_t chunk_start = 0; // the millisecond before this chunk's first
    uint32_t last_event = 0;
    std::vector<unsigned char> raw;
};

// Millisecond ms was stepped with controls; ms follows the last one logged.
void net_log_moment(NET_LOG *log, uint32_t ms, const unsigned char controls[2]);

// The game paused after stepping ms, the last one logged.
void net_log_pause(NET_LOG *log, uint32_t ms);

// The chunk up to end, the last millisecond logged, with the state's hash
// after it; the log goes on from end.
std::vector<unsigned char> net_chunk_payload(NET_LOG *log, uint32_t end, uint64_t hash);

// A chunk's milliseconds after start as one frame each: the clock one on,
// both players' controls, and RECORDED_PAUSED_AFTER where the game paused.
// False on any damage.
bool unpack_net_chunk(const std::vector<unsigned char> &payload, uint32_t start, FRAME_CODEC *codec,
                      SECOND_CHUNK *chunk);

#endif
