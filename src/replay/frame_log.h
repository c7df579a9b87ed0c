// One recorded frame: which of its reads of the game clock saw the
// clock move and by how much, both players' controls and the commands
// that acted in it. A frame that changed nothing is left out of the
// recording, so only changes are written, each against the frame before.
#ifndef KREL_FRAME_LOG_H
#define KREL_FRAME_LOG_H

#include <cstdint>
#include <vector>

#include "replay/record_file.h"

// Commands of a frame. Space is a held key, kept until it changes; the
// others act once, in the frame that carries them.
enum {
    RECORDED_RESPAWN = 0x01, // Space held
    RECORDED_HAND_OVER1 = 0x02,
    RECORDED_HAND_OVER2 = 0x04,
    RECORDED_PAUSE = 0x08,
    RECORDED_QUIT = 0x10,
    RECORDED_HELD = RECORDED_RESPAWN,
    RECORDED_ALL = 0x1f,
    // A network game's millisecond after which the game paused; never in
    // a local game's frames, whose pause comes before the world moves.
    RECORDED_PAUSED_AFTER = 0x20
};

struct CLOCK_STEP {
    uint32_t read; // the frame's read of the clock, from 0, that first saw the new value
    int32_t delta; // the new value less the one before
};

struct FRAME_RECORD {
    std::vector<CLOCK_STEP> steps; // in order of reads
    unsigned char controls[2] = {0, 0};
    unsigned char commands = 0;
};

// What the codec carries from one frame to the next; a snapshot keeps it.
struct FRAME_CODEC {
    unsigned char controls[2] = {0, 0};
    unsigned char commands = 0; // the held ones
};

void encode_frame(FRAME_CODEC *codec, const FRAME_RECORD &frame, std::vector<unsigned char> *out);

// False on a frame that no encoder writes.
bool decode_frame(FRAME_CODEC *codec, BYTE_READER *in, FRAME_RECORD *frame);

// A second's chunk: its clock at the end, the state hash after its last
// frame, and its frames unpacked with the codec as the second before left
// it. False on any damage; a second always holds a frame.
struct SECOND_CHUNK {
    uint32_t end_clock;
    uint64_t hash;
    std::vector<FRAME_RECORD> frames;
};
bool unpack_second_chunk(const std::vector<unsigned char> &payload, FRAME_CODEC *codec,
                         SECOND_CHUNK *second);

#endif
