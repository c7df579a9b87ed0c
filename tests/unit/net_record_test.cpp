#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "chase.h"
#include "net/message.h"
#include "net/rollback.h"
#include "net/snapshot.h"
#include "object_fixture.h"
#include "objects/world_step.h"
#include "replay/net_log.h"
#include "replay/net_recorder.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace {

void no_sound(int, int) {}

const unsigned SEED = 2024;
const uint32_t LENGTH = 7000;
const uint32_t PAUSE_AT = 3001;

class NetRecordTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        game_sound = no_sound;
    }

    void TearDown() override
    {
        end_replay();
        stop_rollback();
        game_sound = play_sound_at;
        ObjectFixture::TearDown();
    }

    // A fresh world, as the replay's own process starts it.
    void begin_fresh_replay(const RECORDING *recording)
    {
        free_objects();
        ASSERT_EQ(0, init_objects());
        ship1 = ship2 = nullptr;
        kills1 = kills2 = 0;
        seed_shared_random(SEED);
        begin_replay(recording);
    }
};

// Both players' controls and the state hash after each millisecond of a
// game stepped straight through, which the rollback game must come to.
struct STRAIGHT_GAME {
    std::vector<unsigned char> controls[2];
    std::vector<uint64_t> hashes;
    int32_t kills[2];
};

STRAIGHT_GAME straight_game()
{
    STRAIGHT_GAME game;
    EXPECT_EQ(0, start_rollback(0, SEED, 0));
    game.hashes.push_back(game_state_hash());
    for (int p = 0; p < 2; p++)
        game.controls[p].push_back(0);
    for (uint32_t ms = 1; ms <= LENGTH; ms++) {
        for (int p = 0; p < 2; p++) {
            unsigned char held = chase(p, ms % 400 >= 200 ? CONTROL_RESPAWN : 0);
            // The computer takes Player 2's ship for a while.
            if (p == 1 && ms > 2000 && ms < 4000)
                held |= NET_COMPUTER;
            game.controls[p].push_back(held);
            player_controls[p].held = held;
        }
        step_world(ms);
        game.hashes.push_back(game_state_hash());
    }
    game.kills[0] = kills1;
    game.kills[1] = kills2;
    stop_rollback();
    return game;
}

// The joiner's game: the host's controls arrive 40 to 100 ms late, so
// that the joiner steps on guesses and rolls back again and again.
void play_joiner_recording(const STRAIGHT_GAME &game)
{
    ASSERT_EQ(0, start_rollback(1, SEED, 0));
    std::string problem;
    ASSERT_TRUE(open_network_recording("", &problem)) << problem;
    RECORD_HEADER header;
    header.version = "test";
    header.seed = SEED;
    header.side = 1;
    header.levels[0] = 2;
    header.levels[1] = 4;
    start_network_recording(header);
    std::multimap<uint32_t, uint32_t> arrivals;
    for (uint32_t ms = 1; ms <= LENGTH; ms++)
        arrivals.emplace(ms + 40 + (ms * 7919) % 61, ms);
    bool paused = false;
    for (uint32_t now = 0; rollback_confirmed() < LENGTH && now < 3 * LENGTH; now++) {
        while (!arrivals.empty() && arrivals.begin()->first <= now) {
            uint32_t ms = arrivals.begin()->second;
            arrivals.erase(arrivals.begin());
            ASSERT_EQ(ROLLBACK_OK, add_remote_input(ms, game.controls[0][ms]));
        }
        ASSERT_EQ(ROLLBACK_OK, settle_rollback());
        record_confirmed();
        // The game stands at the pause until both know every control to it.
        if (rollback_present() == PAUSE_AT && !paused) {
            if (rollback_confirmed() < PAUSE_AT)
                continue;
            record_network_pause(PAUSE_AT);
            paused = true;
        }
        if (rollback_present() < LENGTH) {
            add_local_input(game.controls[1][rollback_present() + 1]);
            ASSERT_EQ(ROLLBACK_OK, advance_rollback());
            record_confirmed();
        }
    }
    ASSERT_EQ(LENGTH, rollback_confirmed());
    EXPECT_GT(rollback_stats().rollbacks, 10u) << "the guesses were never wrong";
    finish_network_recording(true);
    stop_rollback();
}

// The game recorded on guesses that were then corrected is the game the
// two players agreed: each chunk's hash is the straight game's at its
// end, and the replay plays it to the same end with the pause in place.
TEST_F(NetRecordTest, TheAgreedGameIsKeptNotTheGuessedOne)
{
    STRAIGHT_GAME game = straight_game();
    ASSERT_GT(game.kills[0] + game.kills[1], 0) << "the chase never killed a ship";
    play_joiner_recording(game);

    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording_bytes(recording_bytes(), &recording, &problem)) << problem;
    EXPECT_TRUE(recording.header.network);
    EXPECT_EQ(1, recording.header.side);
    EXPECT_EQ(4, recording.header.levels[1]);
    EXPECT_TRUE(recording.ended);
    EXPECT_EQ(game.kills[0], recording.end_kills[0]);
    EXPECT_EQ(game.kills[1], recording.end_kills[1]);
    // A chunk each quarter second, and one ending at the pause, so that
    // those watching live see it while it lasts.
    std::vector<uint32_t> ends;
    for (uint32_t at = 0; at < LENGTH; at = ends.back()) {
        uint32_t end = std::min(at + NET_CHUNK_MS, LENGTH);
        ends.push_back(at < PAUSE_AT && end > PAUSE_AT ? PAUSE_AT : end);
    }
    ASSERT_EQ(ends, recording.second_ends);
    for (size_t s = 0; s < recording.seconds.size(); s++) {
        uint32_t end = recording.second_ends[s];
        SECOND_CHUNK chunk;
        FRAME_CODEC ignored;
        unpack_net_chunk(recording.seconds[s].payload, s ? recording.second_ends[s - 1] : 0,
                         &ignored, &chunk);
        EXPECT_EQ(game.hashes[end], chunk.hash) << "chunk ending at " << end;
    }

    ASSERT_NO_FATAL_FAILURE(begin_fresh_replay(&recording));
    std::vector<uint32_t> pauses;
    bool computer_shown = false;
    const FRAME_RECORD *frame;
    while ((frame = next_replay_frame())) {
        play_frame(frame);
        if (frame->commands & RECORDED_PAUSED_AFTER)
            pauses.push_back(replay_time());
        computer_shown |= player_seats[1].computer_level == 4;
        EXPECT_EQ(game.controls[1][replay_time()] & NET_COMPUTER ? 4 : 0,
                  player_seats[1].computer_level);
    }
    EXPECT_EQ(REPLAY_ENDED, replay_state()) << replay_problem();
    EXPECT_EQ(LENGTH, replay_time());
    EXPECT_EQ(std::vector<uint32_t>{PAUSE_AT}, pauses);
    EXPECT_TRUE(computer_shown);
    EXPECT_EQ(game.kills[0], kills1);
    EXPECT_EQ(game.kills[1], kills2);

    // Jumps back from the end and on again land on the agreed game.
    for (uint32_t ms : {6100u, 3200u, 250u, 999u, 1000u, 6999u}) {
        SCOPED_TRACE(ms);
        seek_replay(ms);
        ASSERT_EQ(ms, replay_time());
        EXPECT_EQ(game.hashes[ms], game_state_hash());
    }
}

// The recording as a spectator gets it, in pieces of any size: the live
// replay waits where the bytes end, goes on when more come, stops at the
// pause and ends where the game did; a byte changed on the way is named.
TEST_F(NetRecordTest, ALiveReplayWaitsForWhatComesAndPlaysTheSameGame)
{
    STRAIGHT_GAME game = straight_game();
    play_joiner_recording(game);
    const std::vector<unsigned char> bytes = recording_bytes();

    free_objects();
    ASSERT_EQ(0, init_objects());
    ship1 = ship2 = nullptr;
    kills1 = kills2 = 0;
    RECORDING live;
    live.live = true;
    std::string problem;
    size_t at = 0, piece = 1, waits = 0;
    std::vector<uint32_t> pauses;
    bool begun = false;
    while (at < bytes.size() || live.live) {
        size_t count = std::min(piece, bytes.size() - at);
        ASSERT_TRUE(grow_recording(&live, bytes.data() + at, count, &problem)) << problem;
        at += count;
        piece = piece * 7 % 61 + 1; // from one byte to 61
        if (at == bytes.size())
            live.live = false;
        if (!begun && live.seconds.empty())
            continue;
        if (!begun) {
            seed_shared_random(SEED);
            begin_replay(&live);
            begun = true;
        }
        const FRAME_RECORD *frame;
        while ((frame = next_replay_frame())) {
            play_frame(frame);
            if (frame->commands & RECORDED_PAUSED_AFTER)
                pauses.push_back(replay_time());
            ASSERT_LE(replay_time(), live.second_ends.back()) << "played past what came";
        }
        if (replay_state() == REPLAY_PLAYING)
            waits++;
    }
    EXPECT_EQ(bytes, live.bytes);
    EXPECT_EQ(REPLAY_ENDED, replay_state()) << replay_problem();
    EXPECT_EQ(LENGTH, replay_time());
    EXPECT_LT(live.seconds.size(), waits) << "the replay did not wait for the bytes to come";
    EXPECT_EQ(std::vector<uint32_t>{PAUSE_AT}, pauses);
    EXPECT_EQ(game.kills[0], kills1);
    EXPECT_EQ(game.kills[1], kills2);

    // A changed byte in the header or in a chunk's payload, or bytes
    // after the end.
    std::vector<unsigned char> with_end = bytes;
    with_end.insert(with_end.end(), bytes.end() - 20, bytes.end());
    size_t in_chunk = live.seconds[10].offset + CHUNK_HEAD_BYTES + 2;
    for (size_t damaged : {size_t(CHUNK_HEAD_BYTES + 1), in_chunk, bytes.size() + 3}) {
        SCOPED_TRACE(damaged);
        std::vector<unsigned char> sent = with_end;
        sent[damaged] ^= 0x40;
        RECORDING other;
        other.live = true;
        EXPECT_FALSE(grow_recording(&other, sent.data(), sent.size(), &problem));
        EXPECT_NE(std::string::npos, problem.find("damaged")) << problem;
    }
}

// A network file cut anywhere plays to its last whole chunk and says
// where it stops; one with a byte changed stops at the damage or where
// the game no longer comes out as recorded, never later and never with
// a crash.
TEST_F(NetRecordTest, ACutOrChangedFileStopsAtItsLastWholeChunk)
{
    STRAIGHT_GAME game = straight_game();
    play_joiner_recording(game);
    const std::vector<unsigned char> whole = recording_bytes();
    for (size_t cut = 60; cut < whole.size(); cut += 97) {
        SCOPED_TRACE(cut);
        for (bool changed : {false, true}) {
            std::vector<unsigned char> bytes(whole.begin(), whole.begin() + cut);
            if (changed)
                bytes = whole, bytes[cut] ^= 0x10;
            RECORDING recording;
            std::string problem;
            if (!read_recording_bytes(bytes, &recording, &problem))
                continue; // the header itself is hit
            ASSERT_NO_FATAL_FAILURE(begin_fresh_replay(&recording));
            const FRAME_RECORD *frame;
            while ((frame = next_replay_frame()))
                play_frame(frame);
            ASSERT_NE(REPLAY_ENDED, replay_state());
            uint32_t good_to = recording.second_ends.empty() ? 0 : recording.second_ends.back();
            EXPECT_LE(replay_time(), good_to);
            if (!changed) {
                EXPECT_EQ(REPLAY_STOPPED, replay_state());
                EXPECT_EQ(good_to, replay_time());
                EXPECT_NE("", replay_problem());
            }
            end_replay();
        }
    }
}

// A network header reads back whole; a local one, which ends where it
// always has, reads as local; a network part out of range is refused.
TEST_F(NetRecordTest, HeadersSayWhoFlewEachShip)
{
    RECORD_HEADER net;
    net.version = "1.2";
    net.seed = 77;
    net.network = true;
    net.side = 1;
    net.levels[0] = 5;
    net.levels[1] = 1;
    net.input_delay = 60;
    RECORD_HEADER read;
    ASSERT_TRUE(read_header(header_payload(net), &read));
    EXPECT_TRUE(read.network);
    EXPECT_EQ(1, read.side);
    EXPECT_EQ(5, read.levels[0]);
    EXPECT_EQ(1, read.levels[1]);
    EXPECT_EQ(60u, read.input_delay);

    RECORD_HEADER local = net;
    local.network = false;
    std::vector<unsigned char> local_bytes = header_payload(local);
    ASSERT_TRUE(read_header(local_bytes, &read));
    EXPECT_FALSE(read.network);

    // The network part: kind, side, the two levels, the delay.
    struct {
        const char *name;
        std::vector<unsigned char> tail;
    } bad[] = {
        {"another kind", {2, 0, 3, 3, 0}},
        {"a third side", {1, 2, 3, 3, 0}},
        {"level 0", {1, 0, 0, 3, 0}},
        {"level 6", {1, 0, 3, 6, 0}},
        {"too long a delay", {1, 0, 3, 3, 0xc9, 0x01}},
        {"cut", {1, 0, 3}},
        {"more after it", {1, 0, 3, 3, 0, 0}},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = local_bytes;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        EXPECT_FALSE(read_header(bytes, &read));
    }
}

// A chunk's events as the log writes them, and their damaged forms.
TEST_F(NetRecordTest, ChunksComeBackAsWrittenAndDamageIsRefused)
{
    NET_LOG log;
    log.chunk_start = 500;
    log.last_event = 500;
    const unsigned char a[2] = {CONTROL_LEFT, 0};
    const unsigned char b[2] = {CONTROL_LEFT, CONTROL_FIRE | NET_COMPUTER};
    net_log_moment(&log, 501, a);
    net_log_moment(&log, 502, a); // no change: nothing written
    net_log_moment(&log, 640, b);
    net_log_pause(&log, 640);
    net_log_pause(&log, 700);
    std::vector<unsigned char> payload = net_chunk_payload(&log, 750, 0x1234);

    FRAME_CODEC codec;
    SECOND_CHUNK chunk;
    ASSERT_TRUE(unpack_net_chunk(payload, 500, &codec, &chunk));
    EXPECT_EQ(750u, chunk.end_clock);
    EXPECT_EQ(0x1234u, chunk.hash);
    ASSERT_EQ(250u, chunk.frames.size());
    for (uint32_t ms = 501; ms <= 750; ms++) {
        const FRAME_RECORD &f = chunk.frames[ms - 501];
        const unsigned char *held = ms < 640 ? a : b;
        ASSERT_EQ(held[0], f.controls[0]) << ms;
        ASSERT_EQ(held[1], f.controls[1]) << ms;
        ASSERT_EQ(ms == 640 || ms == 700, (f.commands & RECORDED_PAUSED_AFTER) != 0) << ms;
        ASSERT_EQ(1u, f.steps.size());
    }
    EXPECT_EQ(b[1], codec.controls[1]) << "the next chunk goes on from the last controls";

    // Events as raw bytes: the gap to the moment, the mask, the controls.
    auto chunk_of = [](uint32_t end, std::vector<unsigned char> raw) {
        std::vector<unsigned char> bytes;
        put_u32(&bytes, end);
        put_u64(&bytes, 0);
        std::vector<unsigned char> packed = deflate_bytes(raw);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        return bytes;
    };
    struct {
        const char *name;
        uint32_t end;
        std::vector<unsigned char> raw;
        bool good;
    } cases[] = {
        {"nothing changed", 250, {}, true},
        {"a pause sharing a change's moment", 250, {3, 1, 9, 0, 4}, true},
        {"the end before the start", 0, {}, false},
        {"longer than a chunk", 251, {}, false},
        {"a moment past the end", 250, {0xfb, 0x01, 0x01, 9}, false},
        {"a first moment at the start", 250, {0, 4}, false},
        {"a change sharing a moment", 250, {3, 4, 0, 1, 9}, false},
        {"no mask", 250, {3, 0}, false},
        {"an unknown mask bit", 250, {3, 8}, false},
        {"controls cut off", 250, {3, 3, 9}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FRAME_CODEC fresh;
        EXPECT_EQ(c.good, unpack_net_chunk(chunk_of(c.end, c.raw), 0, &fresh, &chunk));
    }
}

} // namespace
