/*
 * Logs a network game as events: the gap in milliseconds since the event before, a mask, and the
 * control bytes that changed. Events gather in the log until net_chunk_payload packs them behind
 * the end clock and hash and starts over from that end. unpack_net_chunk spreads them out again
 * into one frame per millisecond. A chunk names neither its start nor the controls it begins with,
 * so both must come from the chunk before.
 */
#include "replay/net_log.h"

enum { EVENT_CONTROLS1 = 0x01, EVENT_CONTROLS2 = 0x02, EVENT_PAUSE = 0x04, EVENT_ALL = 0x07 };

// A chunk's unpacked events are a few kilobytes; more is damage, as is a
// chunk longer than a writer makes.
enum { MOST_EVENT_BYTES = 1 << 20, CHUNK_HEAD = 12 };

static void put_event(NET_LOG *log, uint32_t ms, unsigned char mask)
{
    // The difference is unsigned, so ms must not lie before last_event. After a chunk that ended
    // at 250, an event at 253 is written as gap 3.
    put_varint(&log->raw, ms - log->last_event);
    log->raw.push_back(mask);
    log->last_event = ms;
}

void net_log_moment(NET_LOG *log, uint32_t ms, const unsigned char controls[2])
{
    unsigned char mask = 0;
    for (int p = 0; p < 2; p++)
        if (controls[p] != log->codec.controls[p])
            mask |= p == 0 ? EVENT_CONTROLS1 : EVENT_CONTROLS2;
    if (!mask)
        return;
    put_event(log, ms, mask);
    // The codec must still hold the old controls here, so that the bytes written are the ones the
    // mask names, player 0's first.
    for (int p = 0; p < 2; p++)
        if (controls[p] != log->codec.controls[p])
            log->raw.push_back(controls[p]);
    log->codec.controls[0] = controls[0];
    log->codec.controls[1] = controls[1];
}

void net_log_pause(NET_LOG *log, uint32_t ms)
{
    put_event(log, ms, EVENT_PAUSE);
}

std::vector<unsigned char> net_chunk_payload(NET_LOG *log, uint32_t end, uint64_t hash)
{
    std::vector<unsigned char> payload;
    put_u32(&payload, end);
    put_u64(&payload, hash);
    std::vector<unsigned char> packed = deflate_bytes(log->raw);
    payload.insert(payload.end(), packed.begin(), packed.end());
    log->raw.clear();
    log->chunk_start = end;
    log->last_event = end;
    return payload;
}

bool unpack_net_chunk(const std::vector<unsigned char> &payload, uint32_t start, FRAME_CODEC *codec,
                      SECOND_CHUNK *chunk)
{
    chunk->frames.clear();
    BYTE_READER head{payload.data(), payload.data() + payload.size()};
    // The end must lie 1 to NET_CHUNK_MS past start, which also bounds the number of frames made
    // below.
    if (!head.read_u32(&chunk->end_clock) || !head.read_u64(&chunk->hash) ||
        chunk->end_clock <= start || chunk->end_clock - start > NET_CHUNK_MS)
        return false;
    std::vector<unsigned char> packed(payload.begin() + CHUNK_HEAD, payload.end());
    std::vector<unsigned char> raw;
    if (!inflate_bytes(packed, MOST_EVENT_BYTES, &raw))
        return false;
    chunk->frames.resize(chunk->end_clock - start);
    BYTE_READER in{raw.data(), raw.data() + raw.size()};
    uint32_t ms = start;
    size_t filled = 0; // frames before this one carry the controls as they were
    auto fill_to = [&](size_t upto) {
        for (; filled < upto; filled++) {
            FRAME_RECORD &frame = chunk->frames[filled];
            frame.steps.assign(1, CLOCK_STEP{0, 1});
            frame.controls[0] = codec->controls[0];
            frame.controls[1] = codec->controls[1];
        }
    };
    while (in.at < in.end) {
        uint64_t gap = 0;
        unsigned char mask = 0;
        if (!in.read_varint(&gap) || !in.read_byte(&mask) || mask == 0 || (mask & ~EVENT_ALL))
            return false;
        // Only a pause may share the moment of the event before it.
        bool same_moment = gap == 0 && ms > start;
        // Compared with what is left of the chunk, so that ms can neither pass its end nor
        // overflow.
        if (gap > chunk->end_clock - ms || (gap == 0 && (!same_moment || mask != EVENT_PAUSE)))
            return false;
        ms += static_cast<uint32_t>(gap);
        // Frame 0 is millisecond start + 1: with start 250, an event at 253 has index 2, so frames
        // 0 and 1 get the old controls before the codec changes.
        size_t at = ms - start - 1;
        if (!same_moment)
            fill_to(at);
        if (mask & EVENT_CONTROLS1)
            in.read_byte(&codec->controls[0]);
        if (mask & EVENT_CONTROLS2)
            in.read_byte(&codec->controls[1]);
        if (!in.good)
            return false;
        fill_to(at + 1);
        FRAME_RECORD &frame = chunk->frames[at];
        frame.controls[0] = codec->controls[0];
        frame.controls[1] = codec->controls[1];
        if (mask & EVENT_PAUSE)
            frame.commands |= RECORDED_PAUSED_AFTER;
    }
    // Milliseconds after the last event keep its controls; a chunk without events is filled wholly
    // here.
    fill_to(chunk->frames.size());
    return true;
}
