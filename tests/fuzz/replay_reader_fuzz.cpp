// libFuzzer target: bytes taken for a recording go through the chunk
// reader, the header and every second's frames. Besides crashes and
// sanitizer reports, the chunks read must lie in order inside the input,
// and frames read must come back the same through the encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay/frame_log.h"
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
