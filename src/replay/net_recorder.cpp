/*
 * Feeds the milliseconds the rollback has confirmed into the net log, one by one and in order, and
 * passes the finished chunks to the record sink. The calls share one recorder, which logs nothing
 * until start_network_recording turns it on after the sink is open.
 */
#include "replay/net_recorder.h"

#include "net/rollback.h"
#include "replay/net_log.h"
#include "replay/record_sink.h"

struct NET_RECORDER {
    bool on = false;
    uint32_t logged = 0; // the newest millisecond logged
    NET_LOG log;
};

static NET_RECORDER nrec;

bool open_network_recording(const std::string &path, std::string *problem)
{
    nrec = NET_RECORDER();
    return open_record_sink(path, problem);
}

void start_network_recording(RECORD_HEADER header)
{
    nrec = NET_RECORDER();
    header.network = true;
    header.random_from_seed = true;
    header.start_clock = 0;
    sink_chunk(CHUNK_HEADER, header_payload(header));
    nrec.on = true;
}

// The chunk's end is confirmed and, since the recorder follows every
// step, still in the rollback's ring.
static void write_chunk_to(uint32_t end)
{
    uint64_t hash = 0;
    rollback_hash(end, &hash);
    sink_chunk(CHUNK_SECOND, net_chunk_payload(&nrec.log, end, hash));
}

void record_confirmed()
{
    if (!nrec.on)
        return;
    uint32_t confirmed = rollback_confirmed();
    while (nrec.logged < confirmed) {
        uint32_t ms = nrec.logged + 1;
        // A full chunk waits for the next millisecond: from chunk_start 0 it goes out when 251 is
        // about to be logged, which leaves time to add a pause after 250.
        if (nrec.logged == nrec.log.chunk_start + NET_CHUNK_MS)
            write_chunk_to(nrec.logged);
        unsigned char controls[2] = {rollback_controls(ms, 0), rollback_controls(ms, 1)};
        net_log_moment(&nrec.log, ms, controls);
        nrec.logged = ms;
    }
}

void record_network_pause(uint32_t ms)
{
    if (!nrec.on)
        return;
    record_confirmed();
    if (nrec.logged != ms)
        return;
    net_log_pause(&nrec.log, ms);
    // Written at once, so that spectators see the pause while it lasts.
    if (ms > nrec.log.chunk_start)
        write_chunk_to(ms);
}

void finish_network_recording(bool quit)
{
    if (!nrec.on) {
        close_record_sink();
        return;
    }
    record_confirmed();
    // Nothing is logged since the last chunk if a pause has just ended one here, and
    // unpack_net_chunk refuses an empty span.
    if (nrec.logged > nrec.log.chunk_start)
        write_chunk_to(nrec.logged);
    // The kill counts come from the state at the last logged millisecond, not from a later one
    // still unconfirmed. Without that state no end is written.
    const GAME_SNAPSHOT *end = rollback_state(nrec.logged);
    if (quit && end) {
        std::vector<unsigned char> payload;
        put_u32(&payload, static_cast<uint32_t>(end->kills1));
        put_u32(&payload, static_cast<uint32_t>(end->kills2));
        sink_chunk(CHUNK_END, payload);
    }
    close_record_sink();
    nrec.on = false;
}
