#include "replay/player.h"

#include <cstdio>

#include "core/clock.h"
#include "core/controls.h"
#include "net/message.h"
#include "net/snapshot.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "pilot/pilot.h"
#include "replay/net_log.h"

// A second, or the end when it may come here; false for anything else.
static bool take_chunk(RECORDING *recording, CHUNK *chunk, bool may_end)
{
    BYTE_READER in{chunk->payload.data(), chunk->payload.data() + chunk->payload.size()};
    uint32_t end = 0;
    if (chunk->type == CHUNK_SECOND && in.read_u32(&end) && chunk->payload.size() > 12) {
        recording->second_ends.push_back(end);
        recording->seconds.push_back(std::move(*chunk));
        return true;
    }
    if (chunk->type == CHUNK_END && chunk->payload.size() == 8 && may_end) {
        uint32_t kills[2] = {0, 0};
        in.read_u32(&kills[0]);
        in.read_u32(&kills[1]);
        recording->end_kills[0] = static_cast<int32_t>(kills[0]);
        recording->end_kills[1] = static_cast<int32_t>(kills[1]);
        recording->ended = true;
        return true;
    }
    return false;
}

bool read_recording_bytes(const std::vector<unsigned char> &bytes, RECORDING *recording,
                          std::string *problem)
{
    *recording = RECORDING();
    recording->file_bytes = bytes.size();
    std::string cut;
    std::vector<CHUNK> chunks = read_chunks(bytes, &cut);
    std::string damage;
    if (chunks.empty() || chunks[0].type != CHUNK_HEADER ||
        !read_header(chunks[0].payload, &recording->header)) {
        *problem = "is not a krel recording, or its start is damaged";
        return false;
    }
    for (size_t i = 1; i < chunks.size() && damage.empty(); i++)
        if (!take_chunk(recording, &chunks[i], i + 1 == chunks.size()))
            damage = "damaged at byte " + std::to_string(chunks[i].offset);
    recording->damage = damage.empty() ? cut : damage;
    return true;
}

bool grow_recording(RECORDING *recording, const unsigned char *bytes, size_t count,
                    std::string *problem)
{
    std::vector<unsigned char> &kept = recording->bytes;
    kept.insert(kept.end(), bytes, bytes + count);
    // Read again only once the next chunk can be whole, so that a long
    // one coming in many pieces costs its length once, not once a piece.
    size_t waiting = kept.size() - recording->whole_bytes;
    if (!recording->ended && waiting >= CHUNK_HEAD_BYTES) {
        const unsigned char *head = kept.data() + recording->whole_bytes;
        BYTE_READER in{head + 3, head + 7};
        uint32_t length = 0;
        in.read_u32(&length);
        if (length <= CHUNK_MOST_BYTES && waiting < CHUNK_HEAD_BYTES + length)
            return true;
    }
    std::string cut;
    std::vector<CHUNK> chunks =
        read_chunks(std::vector<unsigned char>(
                        kept.begin() + static_cast<long>(recording->whole_bytes), kept.end()),
                    &cut);
    for (CHUNK &chunk : chunks) {
        size_t at = recording->whole_bytes;
        size_t length = CHUNK_HEAD_BYTES + chunk.payload.size();
        chunk.offset += at;
        bool good =
            at == 0 ? chunk.type == CHUNK_HEADER && read_header(chunk.payload, &recording->header)
                    : !recording->ended && take_chunk(recording, &chunk, true);
        if (!good) {
            *problem = at == 0 ? "is not a krel recording, or its start is damaged"
                               : "is damaged at byte " + std::to_string(at);
            return false;
        }
        recording->whole_bytes = at + length;
    }
    // A chunk not yet whole is what comes next, unless the game has ended;
    // a broken one is damage.
    if (cut.compare(0, 7, "damaged") == 0 ||
        (recording->ended && kept.size() > recording->whole_bytes)) {
        *problem = "is damaged at byte " + std::to_string(recording->whole_bytes);
        return false;
    }
    recording->file_bytes = recording->whole_bytes;
    return true;
}

bool read_recording(const std::string &path, RECORDING *recording, std::string *problem)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *problem = "cannot be read";
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    bool good = !std::ferror(file);
    std::fclose(file);
    if (!good) {
        *problem = "cannot be read";
        return false;
    }
    return read_recording_bytes(bytes, recording, problem);
}

// Where to come back to: the game at the start of one second.
struct REPLAY_POINT {
    bool kept = false;
    GAME_SNAPSHOT game;
    int levels[2];
    unsigned char controls[2];
    uint32_t value;
    FRAME_CODEC codec;
};

struct PLAYER {
    const RECORDING *recording = nullptr;
    REPLAY_STATE state = REPLAY_PLAYING;
    std::string problem;
    uint32_t value = 0;   // the clock the game reads
    uint32_t reads = 0;   // this frame's reads so far
    bool counting = true; // false while a hash or a snapshot reads the clock
    const FRAME_RECORD *frame = nullptr;
    size_t step = 0;
    size_t second = 0;          // which second the frames are from
    FRAME_CODEC codec;          // after the frames decoded so far
    FRAME_CODEC codec_at_start; // at the start of this second
    std::vector<FRAME_RECORD> frames;
    size_t next = 0; // the next of frames to play
    std::vector<REPLAY_POINT> points;
};

static PLAYER player;

static uint32_t replayed_read(uint32_t)
{
    if (!player.counting || !player.frame)
        return player.value;
    const std::vector<CLOCK_STEP> &steps = player.frame->steps;
    if (player.step < steps.size() && steps[player.step].read == player.reads)
        player.value += static_cast<uint32_t>(steps[player.step++].delta);
    player.reads++;
    return player.value;
}

static void stop(REPLAY_STATE state, const std::string &problem)
{
    if (player.state != REPLAY_PLAYING)
        return;
    player.state = state;
    player.problem = problem;
}

static std::string seconds_text(uint32_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u s", ms / 1000, ms % 1000);
    return text;
}

static uint64_t frozen_hash()
{
    player.counting = false;
    uint64_t hash = game_state_hash();
    player.counting = true;
    return hash;
}

static uint32_t second_start(size_t s)
{
    return s == 0 ? 0 : player.recording->second_ends[s - 1];
}

// A network game's chunk is its milliseconds; the first begins with the
// moment the ships were made, at clock 0.
static bool unpack_net_second(size_t s, SECOND_CHUNK *second)
{
    bool good = unpack_net_chunk(player.recording->seconds[s].payload, second_start(s),
                                 &player.codec, second);
    if (s == 0)
        second->frames.insert(second->frames.begin(), FRAME_RECORD());
    return good;
}

// Unpacks second s with the codec as the second before left it.
static bool unpack_second(size_t s)
{
    player.next = 0;
    player.second = s;
    player.codec_at_start = player.codec;
    SECOND_CHUNK second;
    const std::vector<unsigned char> &payload = player.recording->seconds[s].payload;
    bool good = player.recording->header.network
                    ? unpack_net_second(s, &second)
                    : unpack_second_chunk(payload, &player.codec, &second);
    player.frames = std::move(second.frames);
    if (good)
        return true;
    player.frames.clear();
    stop(REPLAY_STOPPED, "damaged at byte " + std::to_string(player.recording->seconds[s].offset));
    return false;
}

static uint64_t recorded_hash(size_t s)
{
    BYTE_READER in{player.recording->seconds[s].payload.data() + 4,
                   player.recording->seconds[s].payload.data() + 12};
    uint64_t hash = 0;
    in.read_u64(&hash);
    return hash;
}

static void keep_point()
{
    // Watched live, the game only ever goes on.
    if (player.recording->live)
        return;
    // A network game's chunks are a quarter second, or less before a
    // pause; a point in each second of game time is enough to jump from
    // and a quarter of the memory.
    size_t s = player.second;
    if (player.recording->header.network && s > 0 &&
        second_start(s) / 1000 == second_start(s - 1) / 1000)
        return;
    if (player.points.size() <= player.second)
        player.points.resize(player.second + 1);
    REPLAY_POINT &point = player.points[player.second];
    if (point.kept)
        return;
    player.counting = false;
    save_snapshot(&point.game);
    player.counting = true;
    for (int p = 0; p < 2; p++) {
        point.levels[p] = player_seats[p].computer_level;
        point.controls[p] = player_controls[p].held;
    }
    point.value = player.value;
    point.codec = player.codec_at_start;
    point.kept = true;
}

static void back_to_point(size_t s)
{
    const REPLAY_POINT &point = player.points[s];
    // The game reads the replayed clock; the count stays the timer's, by
    // which the watcher measures real time.
    uint32_t ticks = game_clock.count.load();
    player.counting = false;
    restore_snapshot(&point.game);
    player.counting = true;
    game_clock.count.store(ticks);
    for (int p = 0; p < 2; p++) {
        player_seats[p].computer_level = point.levels[p];
        player_controls[p].held = point.controls[p];
    }
    player.value = point.value;
    player.codec = point.codec;
    unpack_second(s);
    // The first second begins with the frame that made the ships.
    player.next = s == 0 ? 1 : 0;
}

void begin_replay(const RECORDING *recording)
{
    player = PLAYER();
    player.recording = recording;
    for (int p = 0; p < 2; p++) {
        player_seats[p].computer_level = recording->header.computer[p];
        player_controls[p].held = 0;
    }
    player.value = recording->header.start_clock;
    clock_reader = replayed_read;
    if (recording->seconds.empty() || !unpack_second(0)) {
        stop(REPLAY_STOPPED, recording->damage.empty() ? "holds no game" : recording->damage);
        return;
    }
    player.frame = &player.frames[0];
    player.step = 0;
    player.reads = 0;
    create_starting_ships();
    player.frame = nullptr;
    player.value = 0;
    player.next = 1;
    keep_point();
}

const FRAME_RECORD *next_replay_frame()
{
    while (player.state == REPLAY_PLAYING && player.next >= player.frames.size()) {
        // Checked once the next second is here, so that it is checked once.
        if (player.recording->live && player.second + 1 >= player.recording->seconds.size())
            return nullptr;
        if (frozen_hash() != recorded_hash(player.second)) {
            stop(REPLAY_DIVERGED, "the game does not come out as recorded: after " +
                                      seconds_text(player.value) + " its state differs");
            break;
        }
        size_t s = player.second + 1;
        if (s >= player.recording->seconds.size()) {
            const RECORDING &r = *player.recording;
            if (r.ended)
                stop(REPLAY_ENDED, "");
            else
                stop(REPLAY_STOPPED, r.damage.empty()
                                         ? "cut short at byte " + std::to_string(r.file_bytes)
                                         : r.damage);
            break;
        }
        if (unpack_second(s))
            keep_point();
    }
    if (player.state != REPLAY_PLAYING)
        return nullptr;
    return &player.frames[player.next];
}

uint32_t frame_time(const FRAME_RECORD *frame)
{
    if (!frame->steps.empty() && frame->steps[0].read == 0)
        return player.value + static_cast<uint32_t>(frame->steps[0].delta);
    return player.value;
}

void play_frame_commands(const FRAME_RECORD *frame)
{
    player.frame = frame;
    player.step = 0;
    player.reads = 0;
    for (int p = 0; p < 2; p++)
        player_controls[p].held = frame->controls[p];
    const RECORD_HEADER &header = player.recording->header;
    if (header.network) {
        // The network game sets its clock to the millisecond before the
        // world moves, whether or not anything reads it.
        for (const CLOCK_STEP &step : frame->steps)
            player.value += static_cast<uint32_t>(step.delta);
        player.step = frame->steps.size();
        for (int p = 0; p < 2; p++)
            player_seats[p].computer_level =
                frame->controls[p] & NET_COMPUTER ? header.levels[p] : 0;
    }
    const int *levels = header.computer;
    if (frame->commands & RECORDED_HAND_OVER1)
        hand_over(0, levels[0] ? levels[0] : PILOT_DEFAULT_LEVEL);
    if (frame->commands & RECORDED_HAND_OVER2)
        hand_over(1, levels[1] ? levels[1] : PILOT_DEFAULT_LEVEL);
    if ((frame->commands & RECORDED_RESPAWN) ||
        ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN))
        respawn_ships();
}

void play_frame_world()
{
    update_objects();
    collide_objects();
    // Fewer reads than recorded: the game took another way.
    if (player.step != player.frame->steps.size())
        stop(REPLAY_DIVERGED, "the game does not come out as recorded: at " +
                                  seconds_text(player.value) + " it reads the clock otherwise");
    player.frame = nullptr;
    player.next++;
}

void play_frame(const FRAME_RECORD *frame)
{
    play_frame_commands(frame);
    play_frame_world();
}

static void no_sound(int, int) {}

void seek_replay(uint32_t ms)
{
    // Back to the latest point at or before ms; on from here unless a
    // point lies between here and ms.
    size_t best = player.points.size();
    for (size_t i = 0; i < player.points.size(); i++)
        if (player.points[i].kept && second_start(i) <= ms)
            best = i;
    bool behind = ms < player.value;
    if (best < player.points.size() && (behind || second_start(best) > player.value)) {
        player.state = REPLAY_PLAYING;
        player.problem.clear();
        back_to_point(best);
    }
    void (*speaker)(int, int) = game_sound;
    game_sound = no_sound;
    const FRAME_RECORD *frame;
    while ((frame = next_replay_frame()) && frame_time(frame) <= ms)
        play_frame(frame);
    game_sound = speaker;
}

REPLAY_STATE replay_state()
{
    return player.state;
}

const std::string &replay_problem()
{
    return player.problem;
}

uint32_t replay_time()
{
    return player.value;
}

void end_replay()
{
    clock_reader = nullptr;
    player = PLAYER();
}
