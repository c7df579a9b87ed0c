// libFuzzer target: bytes taken for a recording go through the chunk
// reader, the header and every second's frames, a local game's or a
// network game's. Besides crashes and
// sanitizer reports, the chunks read must lie in order inside the input,
// and frames read must come back the same through the encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay/frame_log.h"
#include "replay/net_log.h"
#include "replay/record_file.h"

static bool same(const FRAME_RECORD &a, const FRAME_RECORD &b)
{
    if (a.steps.size() != b.steps.size() || a.controls[0] != b.controls[0] ||
        a.controls[1] != b.controls[1] || a.commands != b.commands)
        return false;
    for (size_t i = 0; i < a.steps.size(); i++)
        if (a.steps[i].read != b.steps[i].read || a.steps[i].delta != b.steps[i].delta)
            return false;
    return true;
}

// A network game's chunks, written again from the frames they gave,
// give the same frames.
static int check_network_chunks(const std::vector<CHUNK> &chunks)
{
    FRAME_CODEC codec;
    uint32_t start = 0;
    for (size_t i = 1; i < chunks.size(); i++) {
        if (chunks[i].type != CHUNK_SECOND)
            continue;
        const FRAME_CODEC before = codec;
        SECOND_CHUNK chunk;
        if (!unpack_net_chunk(chunks[i].payload, start, &codec, &chunk))
            return 0;
        NET_LOG log;
        log.codec = before;
        log.chunk_start = log.last_event = start;
        for (size_t f = 0; f < chunk.frames.size(); f++) {
            uint32_t ms = start + 1 + static_cast<uint32_t>(f);
            net_log_moment(&log, ms, chunk.frames[f].controls);
            if (chunk.frames[f].commands & RECORDED_PAUSED_AFTER)
                net_log_pause(&log, ms);
        }
        FRAME_CODEC reading = before;
        SECOND_CHUNK again;
        if (!unpack_net_chunk(net_chunk_payload(&log, chunk.end_clock, chunk.hash), start, &reading,
                              &again) ||
            again.frames.size() != chunk.frames.size())
            abort();
        for (size_t f = 0; f < chunk.frames.size(); f++)
            if (!same(again.frames[f], chunk.frames[f]))
                abort();
        start = chunk.end_clock;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    std::string problem;
    std::vector<CHUNK> chunks = read_chunks(bytes, &problem);
    size_t next = 0;
    for (const CHUNK &chunk : chunks) {
        if (chunk.offset != next)
            abort();
        next = chunk.offset + CHUNK_HEAD_BYTES + chunk.payload.size();
    }
    if (next > size || (next < size && problem.empty()))
        abort();
    RECORD_HEADER header;
    if (chunks.empty() || !read_header(chunks[0].payload, &header))
        return 0;
    if (header.network)
        return check_network_chunks(chunks);
    FRAME_CODEC codec;
    for (size_t i = 1; i < chunks.size(); i++) {
        if (chunks[i].type != CHUNK_SECOND)
            continue;
        const FRAME_CODEC start = codec;
        SECOND_CHUNK second;
        if (!unpack_second_chunk(chunks[i].payload, &codec, &second))
            return 0;
        std::vector<unsigned char> again;
        FRAME_CODEC writing = start;
        for (const FRAME_RECORD &f : second.frames)
            encode_frame(&writing, f, &again);
        FRAME_CODEC reading = start;
        BYTE_READER in{again.data(), again.data() + again.size()};
        FRAME_RECORD f;
        for (const FRAME_RECORD &original : second.frames)
            if (!decode_frame(&reading, &in, &f) || !same(f, original))
                abort();
    }
    return 0;
}
