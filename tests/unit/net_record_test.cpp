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
    ASSERT_EQ(LENGTH / NET_CHUNK_MS, recording.seconds.size());
    for (size_t s = 0; s < recording.seconds.size(); s++) {
        uint32_t end = recording.second_ends[s];
        ASSERT_EQ((s + 1) * NET_CHUNK_MS, end);
        SECOND_CHUNK chunk;
        FRAME_CODEC ignored;
        unpack_net_chunk(recording.seconds[s].payload, end - NET_CHUNK_MS, &ignored, &chunk);
        EXPECT_EQ(game.hashes[end], chunk.hash) << "chunk ending at " << end;
    }

    // A fresh world, as the replay's own process starts it.
    free_objects();
    ASSERT_EQ(0, init_objects());
    ship1 = ship2 = nullptr;
    kills1 = kills2 = 0;
    seed_shared_random(SEED);
    begin_replay(&recording);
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
