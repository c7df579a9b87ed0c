/*
 * Packs each frame into a tag byte and only the fields that differ from what the codec holds, and
 * reads them back. Encoder and decoder change the codec alike after a frame, so frames decode only
 * in the order they were written, from a codec equal to the one the writer began with. A second's
 * payload is an uncompressed end clock and hash, then compressed frames that run to the end of the
 * bytes without a count.
 */
#include "replay/frame_log.h"

enum {
    TAG_ONE_TICK = 0x01, // one step, +1 at the first read: most frames that move
    TAG_STEPS = 0x02,
    TAG_CONTROLS1 = 0x04,
    TAG_CONTROLS2 = 0x08,
    TAG_COMMANDS = 0x10,
    TAG_ALL = 0x1f
};

// A frame reads the clock a few hundred times at most; more is damage.
enum { MOST_STEPS = 4096, MOST_READS = 1 << 20 };

// Small steps either way in few bytes.
static uint64_t zigzag(int32_t v)
{
    // Relies on the right shift copying the sign bit: -1 gives 0xfffffffe ^ 0xffffffff = 1, while
    // 0, 1 and -2 give 0, 2 and 3.
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

static int32_t unzigzag(uint64_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    // The low bit carries the sign: 3 gives 1 ^ 0xffffffff, which is -2.
    return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
}

void encode_frame(FRAME_CODEC *codec, const FRAME_RECORD &frame, std::vector<unsigned char> *out)
{
    unsigned char tag = 0;
    bool one_tick =
        frame.steps.size() == 1 && frame.steps[0].read == 0 && frame.steps[0].delta == 1;
    if (one_tick)
        tag |= TAG_ONE_TICK;
    else if (!frame.steps.empty())
        tag |= TAG_STEPS;
    if (frame.controls[0] != codec->controls[0])
        tag |= TAG_CONTROLS1;
    if (frame.controls[1] != codec->controls[1])
        tag |= TAG_CONTROLS2;
    if (frame.commands != codec->commands)
        tag |= TAG_COMMANDS;
    out->push_back(tag);
    if (tag & TAG_STEPS) {
        put_varint(out, frame.steps.size());
        uint32_t read = 0;
        for (const CLOCK_STEP &step : frame.steps) {
            // Steps must be in rising order of reads: 3 and 7 go out as gaps 3 and 4, while a step
            // back would wrap to a gap the decoder refuses.
            put_varint(out, step.read - read);
            put_varint(out, zigzag(step.delta));
            read = step.read;
        }
    }
    if (tag & TAG_CONTROLS1)
        out->push_back(frame.controls[0]);
    if (tag & TAG_CONTROLS2)
        out->push_back(frame.controls[1]);
    if (tag & TAG_COMMANDS)
        out->push_back(frame.commands);
    codec->controls[0] = frame.controls[0];
    codec->controls[1] = frame.controls[1];
    // Commands that act once are dropped here, so a pause costs a byte in its own frame and the
    // next frame needs none to clear it.
    codec->commands = frame.commands & RECORDED_HELD;
}

bool decode_frame(FRAME_CODEC *codec, BYTE_READER *in, FRAME_RECORD *frame)
{
    unsigned char tag = 0;
    if (!in->read_byte(&tag) || (tag & ~TAG_ALL) || (tag & TAG_ONE_TICK && tag & TAG_STEPS))
        return false;
    frame->steps.clear();
    if (tag & TAG_ONE_TICK)
        frame->steps.push_back({0, 1});
    if (tag & TAG_STEPS) {
        uint64_t count = 0;
        if (!in->read_varint(&count) || count == 0 || count > MOST_STEPS)
            return false;
        uint64_t read = 0;
        for (uint64_t i = 0; i < count; i++) {
            uint64_t gap = 0, delta = 0;
            // unzigzag keeps only the low 32 bits, so a larger delta has to be refused before it
            // gets there.
            if (!in->read_varint(&gap) || !in->read_varint(&delta) || delta > 0xffffffffull)
                return false;
            // Two steps are never seen by one read.
            if ((i > 0 && gap == 0) || gap > MOST_READS || (read += gap) > MOST_READS)
                return false;
            frame->steps.push_back({static_cast<uint32_t>(read), unzigzag(delta)});
        }
    }
    frame->controls[0] = codec->controls[0];
    frame->controls[1] = codec->controls[1];
    frame->commands = codec->commands;
    if (tag & TAG_CONTROLS1)
        in->read_byte(&frame->controls[0]);
    if (tag & TAG_CONTROLS2)
        in->read_byte(&frame->controls[1]);
    if (tag & TAG_COMMANDS)
        in->read_byte(&frame->commands);
    // Catches a short read in any of the three above. The codec changes only after this, so a
    // refused frame leaves it as it was.
    if (!in->good || (frame->commands & ~RECORDED_ALL))
        return false;
    codec->controls[0] = frame->controls[0];
    codec->controls[1] = frame->controls[1];
    codec->commands = frame->commands & RECORDED_HELD;
    return true;
}

// A second's frames unpacked are a few kilobytes; more is damage.
enum { MOST_SECOND_BYTES = 1 << 22, SECOND_HEAD_BYTES = 12 };

bool unpack_second_chunk(const std::vector<unsigned char> &payload, FRAME_CODEC *codec,
                         SECOND_CHUNK *second)
{
    second->frames.clear();
    BYTE_READER head{payload.data(), payload.data() + payload.size()};
    if (!head.read_u32(&second->end_clock) || !head.read_u64(&second->hash))
        return false;
    // The two reads above took 4 + 8 bytes, so the payload holds at least SECOND_HEAD_BYTES.
    std::vector<unsigned char> packed(payload.begin() + SECOND_HEAD_BYTES, payload.end());
    std::vector<unsigned char> raw;
    if (!inflate_bytes(packed, MOST_SECOND_BYTES, &raw))
        return false;
    BYTE_READER in{raw.data(), raw.data() + raw.size()};
    while (in.at < in.end) {
        second->frames.emplace_back();
        if (!decode_frame(codec, &in, &second->frames.back()))
            return false;
    }
    return !second->frames.empty();
}
