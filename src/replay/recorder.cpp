/*
 * Watches a game through the clock hook and turns its frames into chunks for the sink. While
 * recording, clock reads pass through recorded_read, whose mode decides whether a read is noted as
 * part of the frame, passed on unnoted, or answered with the last noted value. end_recorded_frame
 * then encodes the frame if anything changed, and write_second packs the frames gathered when the
 * clock enters another second. All of it shares the static rec, which start_recording resets.
 */
#include "replay/recorder.h"

#include "core/clock.h"
#include "net/snapshot.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "replay/frame_log.h"
#include "replay/record_sink.h"

enum READS { READS_LIVE, READS_WORLD, READS_FROZEN };

struct RECORDER {
    bool on = false;
    READS reads_mode = READS_LIVE;
    uint32_t world_value = 0; // the last value a world read saw
    uint32_t reads = 0;       // world reads in this frame
    FRAME_RECORD frame;
    FRAME_CODEC codec;
    std::vector<unsigned char> raw; // this second's frames
    uint32_t second = 0;
    uint64_t print = 0; // the state hash after the last frame
    bool first_frame = true;
};

static RECORDER rec;

static uint32_t recorded_read(uint32_t counted)
{
    if (rec.reads_mode == READS_LIVE)
        return counted;
    if (rec.reads_mode == READS_FROZEN)
        return rec.world_value;
    if (counted != rec.world_value) {
        // Keeps which read saw the move and by how much: if the third read finds 1005 after 1003,
        // the step is {2, 2}.
        rec.frame.steps.push_back({rec.reads, static_cast<int32_t>(counted - rec.world_value)});
        rec.world_value = counted;
    }
    rec.reads++;
    return counted;
}

// A frame may change the game without the clock moving in it: objects
// fall due on a value the frame before saw only after their turn, and
// touching objects hurt each other in every frame.
static uint64_t frozen_hash()
{
    READS was = rec.reads_mode;
    // Any clock read the hash makes gets the last noted value, so hashing neither adds a step nor
    // depends on the running timer.
    rec.reads_mode = READS_FROZEN;
    uint64_t hash = game_state_hash();
    rec.reads_mode = was;
    return hash;
}

bool start_recording(const std::string &path, RECORD_HEADER header, std::string *problem)
{
    rec = RECORDER();
    if (!open_record_sink(path, problem))
        return false;
    rec.world_value = game_clock.count.load();
    header.start_clock = rec.world_value;
    sink_chunk(CHUNK_HEADER, header_payload(header));
    if (!sink_file_good()) {
        *problem = "cannot write the recording " + path;
        close_record_sink();
        return false;
    }
    rec.on = true;
    clock_reader = recorded_read;
    rec.reads_mode = READS_WORLD;
    return true;
}

bool recording()
{
    return rec.on;
}

void record_world_reads()
{
    if (rec.on)
        rec.reads_mode = READS_WORLD;
}

void record_live_reads()
{
    if (rec.on)
        rec.reads_mode = READS_LIVE;
}

static void write_second()
{
    READS was = rec.reads_mode;
    rec.reads_mode = READS_FROZEN;
    std::vector<unsigned char> payload;
    put_u32(&payload, rec.world_value);
    put_u64(&payload, game_state_hash());
    rec.reads_mode = was;
    std::vector<unsigned char> packed = deflate_bytes(rec.raw);
    payload.insert(payload.end(), packed.begin(), packed.end());
    sink_chunk(CHUNK_SECOND, payload);
    rec.raw.clear();
}

void end_recorded_frame(const unsigned char controls[2], unsigned char commands)
{
    if (!rec.on)
        return;
    rec.reads_mode = READS_LIVE;
    rec.frame.controls[0] = controls[0];
    rec.frame.controls[1] = controls[1];
    rec.frame.commands = commands;
    bool same = rec.frame.steps.empty() && controls[0] == rec.codec.controls[0] &&
                controls[1] == rec.codec.controls[1] && commands == rec.codec.commands;
    uint64_t print = frozen_hash();
    bool idle = same && print == rec.print;
    if (!idle || rec.first_frame)
        encode_frame(&rec.codec, rec.frame, &rec.raw);
    rec.print = print;
    rec.first_frame = false;
    rec.frame.steps.clear();
    rec.reads = 0;
    // Any change of second counts, not only a step of one: going from 1990 to 3010 writes one
    // chunk, then second becomes 3.
    if (rec.world_value / 1000 != rec.second) {
        write_second();
        rec.second = rec.world_value / 1000;
    }
}

void record_clock_reset()
{
    // The noted value goes to 0 with the clock, or the next frame's first read would record a jump
    // backwards.
    rec.world_value = 0;
    rec.second = 0;
}

int begin_recorded_game()
{
    int result = create_starting_ships();
    if (recording()) {
        const unsigned char nothing_held[2] = {0, 0};
        // Closed before the clock goes back, so this frame carries the start clock's second; if
        // that clock is 5000, 5 differs from 0 and the frame gets a chunk of its own at once.
        end_recorded_frame(nothing_held, 0);
    }
    game_clock = 0;
    record_clock_reset();
    return result;
}

void finish_recording(bool quit)
{
    if (!rec.on)
        return;
    // A last second that did not fill still has frames to write.
    if (!rec.raw.empty())
        write_second();
    if (quit) {
        std::vector<unsigned char> payload;
        put_u32(&payload, static_cast<uint32_t>(kills1));
        put_u32(&payload, static_cast<uint32_t>(kills2));
        sink_chunk(CHUNK_END, payload);
    }
    close_record_sink();
    rec.on = false;
    clock_reader = nullptr;
}
