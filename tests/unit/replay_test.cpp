/*
 * Checks recording and replay by playing a scripted chase, reading its recording back and
 * replaying it into a world rebuilt from the same seed. Both sides are reduced to an OUTCOME of
 * state hash, kills and clock, which must match. The game lives in globals, so the order counts:
 * fresh_world, then begin_replay, then playing or seeking. Other tests feed in cut, changed,
 * unfinished or mismatched recordings and expect the replay to stop or diverge. The last test
 * round-trips single frames through the codec, with no game at all.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "chase.h"
#include "chase_frame.h"
#include "net/snapshot.h"
#include "object_fixture.h"
#include "objects/world_step.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace {

void no_sound(int, int) {}

// Seeds the shared random numbers in fresh_world and goes into the recording's header, so a
// recorded game and its replay start from the same numbers.
const unsigned SEED = 4321;

// What a played game ended as, for comparing with its replay.
struct OUTCOME {
    uint64_t hash;
    int32_t kills[2];
    uint32_t clock;
};

// A global because clock_reader is a plain function pointer and can't carry a value of its own.
// outcome sets it before hashing.
uint32_t outcome_clock;

uint32_t read_outcome_clock(uint32_t)
{
    return outcome_clock;
}

// Hashed at the clock the game reads now, without counting as a read.
OUTCOME outcome()
{
    outcome_clock = game_clock.load();
    // The reader in use is put back after the hash, so a game or replay under way goes on with its
    // own clock.
    CLOCK_READER reader = clock_reader;
    clock_reader = read_outcome_clock;
    OUTCOME o{game_state_hash(), {kills1, kills2}, outcome_clock};
    clock_reader = reader;
    return o;
}

class ReplayTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        game_sound = no_sound;
        char name[] = "/tmp/krel_replay_testXXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the unique name is wanted. The recorder is given the path and opens the file
        // itself.
        close(fd);
        path = name;
    }

    void TearDown() override
    {
        end_replay();
        std::remove(path.c_str());
        game_sound = play_sound_at;
        ObjectFixture::TearDown();
    }

    // A fresh world, as a new process starts it.
    void fresh_world()
    {
        end_replay();
        free_objects();
        ASSERT_EQ(0, init_objects());
        reset_seats();
        // Cleared along with the objects, so no pointer from the world before is carried into the
        // new one.
        ship1 = ship2 = nullptr;
        kills1 = kills2 = 0;
        seed_shared_random(SEED);
    }

    // Plays ms of game time as the local frame does, the timer moving at
    // every kind of moment: before a frame, between the updates and the
    // collisions, several ticks at once, or not at all for a few frames.
    OUTCOME record_game(uint32_t ms, bool quit = true, const std::string &to = "same")
    {
        // The default "same" means the fixture's path, and an empty string means a recording kept
        // in memory only. quit is handed to finish_recording, and false leaves the game without
        // its end.
        fresh_world();
        // Set after the fresh world and before recording starts, since the header must hold it:
        // ReplayEndsAsTheRecordedGameDid expects 777 as start_clock.
        game_clock.count = 777; // the start-up's time
        std::string problem;
        RECORD_HEADER header;
        header.version = "test";
        header.seed = SEED;
        EXPECT_TRUE(start_recording(to == "same" ? path : to, header, &problem)) << problem;
        begin_recorded_game();
        uint32_t turn = 0;
        bool halfway = false;
        while (game_clock.count.load() < ms) {
            unsigned char held[2] = {chase(0, CONTROL_RESPAWN), chase(1, CONTROL_RESPAWN)};
            // A fixed sequence that starts at 0 on each call, so two calls of the same length move
            // the timer alike. The first turn is 12345, which shifted down 16 bits gives 0: kind
            // 0, one tick before the frame. Kinds 4 to 7 leave the timer alone.
            turn = turn * 1103515245u + 12345u;
            uint32_t kind = (turn >> 16) % 8;
            if (kind == 0)
                game_clock.count += 1;
            if (kind == 1)
                game_clock.count += 3;
            play_chase_frame(held, kind == 2 || kind == 3 ? 1 : 0);
            // Checked once, while the recording is still open, so what has been recorded by then
            // must already be in the file. A game kept in memory has no file to compare.
            if (!halfway && game_clock.count.load() >= ms / 2 && to == "same") {
                halfway = true;
                EXPECT_EQ(file_bytes(), recording_bytes()) << "halfway";
            }
        }
        // Taken before the recording is finished, so it shows the game as its last frame left it.
        OUTCOME played = outcome();
        finish_recording(quit);
        return played;
    }

    // Plays the recording through as fast as it goes.
    static void play_through()
    {
        const FRAME_RECORD *frame;
        while ((frame = next_replay_frame()))
            play_frame(frame);
    }

    std::vector<unsigned char> file_bytes()
    {
        std::vector<unsigned char> bytes;
        FILE *file = std::fopen(path.c_str(), "rb");
        // An int, so that EOF stays distinct from a byte of 255.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
        return bytes;
    }

    std::string path;
};

TEST_F(ReplayTest, ReplayEndsAsTheRecordedGameDid)
{
    OUTCOME played = record_game(12000);
    // Without a kill the score checks below would only compare zeros.
    ASSERT_GT(played.kills[0] + played.kills[1], 0) << "the chase never killed a ship";

    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording(path, &recording, &problem)) << problem;
    EXPECT_TRUE(recording.damage.empty()) << recording.damage;
    EXPECT_TRUE(recording.ended);
    EXPECT_EQ(777u, recording.header.start_clock);
    fresh_world();
    begin_replay(&recording);
    play_through();
    EXPECT_EQ(REPLAY_ENDED, replay_state()) << replay_problem();
    OUTCOME replayed = outcome();
    EXPECT_EQ(played.hash, replayed.hash);
    EXPECT_EQ(played.clock, replayed.clock);
    EXPECT_EQ(played.kills[0], recording.end_kills[0]);
    EXPECT_EQ(played.kills[0], replayed.kills[0]);
    EXPECT_EQ(played.kills[1], replayed.kills[1]);
}

// What spectators are sent: the file's bytes as they grow, or the same
// bytes with no file at all.
TEST_F(ReplayTest, MemoryKeepsTheFilesBytes)
{
    record_game(5000);
    std::vector<unsigned char> in_file = file_bytes();
    EXPECT_EQ(in_file, recording_bytes());
    // Removed first, so that a file found at the path later could only come from the second game.
    std::remove(path.c_str());
    record_game(5000, true, "");
    EXPECT_EQ(in_file, recording_bytes());
    EXPECT_EQ(nullptr, std::fopen(path.c_str(), "rb")) << "an empty path made a file";
    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording_bytes(recording_bytes(), &recording, &problem)) << problem;
    fresh_world();
    begin_replay(&recording);
    play_through();
    EXPECT_EQ(REPLAY_ENDED, replay_state()) << replay_problem();
}

TEST_F(ReplayTest, AnotherGameThanTheRecordedOneIsCaught)
{
    record_game(3000);
    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording(path, &recording, &problem));
    fresh_world();
    begin_replay(&recording);
    // Must follow fresh_world, which sets the kills to 0.
    kills1 = 5; // another score from the start
    play_through();
    EXPECT_EQ(REPLAY_DIVERGED, replay_state());
    EXPECT_NE(std::string::npos, replay_problem().find("does not come out as recorded"));
    // The recording runs for 3000 ms, so this bound wants the difference noticed about a second
    // in, not at the end.
    EXPECT_LE(replay_time(), 1100u) << "caught only at " << replay_time();
}

TEST_F(ReplayTest, JumpsLandOnTheSameGameAsPlayingThrough)
{
    record_game(25000);
    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording(path, &recording, &problem));
    fresh_world();
    begin_replay(&recording);
    std::vector<uint32_t> moments = {2500, 11000, 20750};
    std::vector<uint64_t> straight;
    for (uint32_t ms : moments) {
        // The moments rise, so this first pass only goes forward and its hashes serve as the
        // measure for the jumps below.
        seek_replay(ms);
        straight.push_back(outcome().hash);
    }
    // Back from the end, forward past points not yet kept, back to the start.
    // The timer's count is the watcher's real time and no jump moves it.
    const uint32_t ticks = 987654;
    // Far beyond the recording's 25000 ms, so a jump that wrote game time into the count would
    // show.
    game_clock.count = ticks;
    for (int i : {1, 0, 2, 1}) {
        seek_replay(moments[i]);
        EXPECT_EQ(straight[i], outcome().hash) << "at " << moments[i] << " ms";
        EXPECT_EQ(REPLAY_PLAYING, replay_state());
        EXPECT_EQ(ticks, game_clock.count.load()) << "the timer moved by a jump to " << moments[i];
    }
    // Starts the replay over, so the jump to 20750 ms is its first move and can't lean on the
    // seeks above.
    fresh_world();
    begin_replay(&recording);
    seek_replay(moments[2]);
    EXPECT_EQ(straight[2], outcome().hash) << "a jump ahead of all that was played";
    seek_replay(0);
    seek_replay(moments[0]);
    EXPECT_EQ(straight[0], outcome().hash);
}

// Every cut and every changed byte: the replay plays the good part and
// stops, never further than the file is good, never as a whole game.
TEST_F(ReplayTest, CutOrChangedFilesPlayUpToTheDamage)
{
    record_game(3500);
    std::vector<unsigned char> whole = file_bytes();
    RECORDING full;
    std::string problem;
    ASSERT_TRUE(read_recording_bytes(whole, &full, &problem));
    ASSERT_EQ(4u, full.seconds.size());

    for (size_t at = 0; at < whole.size(); at++) {
        for (int change = 0; change < 2; change++) {
            std::vector<unsigned char> bytes = whole;
            // The mask runs from 1 to 255 and is never 0, so the byte really changes: at 254 it is
            // 255, at 255 it is 1 again.
            if (change)
                bytes[at] ^= static_cast<unsigned char>(1 + at % 255);
            else
                bytes.resize(at);
            RECORDING recording;
            // Refusal is right only for damage before the first second's chunk. From there on the
            // reader must return what it could read.
            if (!read_recording_bytes(bytes, &recording, &problem)) {
                EXPECT_LT(at, full.seconds[0].offset) << "refused though the header is whole";
                continue;
            }
            ASSERT_FALSE(recording.damage.empty() && recording.ended) << "byte " << at;
            // The seconds read whole are those that end before the damage.
            size_t good = 0;
            // A chunk whose last byte is 499 ends at 500. Damage at 500 leaves it whole and it
            // counts, damage at 499 does not.
            for (const CHUNK &c : full.seconds)
                if (c.offset + CHUNK_HEAD_BYTES + c.payload.size() <= at)
                    good++;
            EXPECT_EQ(good, recording.seconds.size()) << "byte " << at;
            fresh_world();
            begin_replay(&recording);
            play_through();
            EXPECT_EQ(REPLAY_STOPPED, replay_state()) << "byte " << at;
            EXPECT_FALSE(replay_problem().empty());
            // With no good second there is no entry to look up, and good - 1 would wrap around.
            uint32_t reached = good == 0 ? 0 : full.second_ends[good - 1];
            EXPECT_EQ(reached, good == 0 ? 0 : replay_time()) << "byte " << at;
            // The replay was given this recording's address, and the recording goes away with this
            // pass of the loop.
            end_replay();
        }
    }
}

TEST_F(ReplayTest, AGameLeftWithoutItsEndStopsAtItsLastSecond)
{
    record_game(2500, false);
    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording(path, &recording, &problem));
    EXPECT_FALSE(recording.ended);
    fresh_world();
    begin_replay(&recording);
    play_through();
    EXPECT_EQ(REPLAY_STOPPED, replay_state());
    EXPECT_NE(std::string::npos, replay_problem().find("cut short"));
}

// Writer and reader each keep one codec over all six frames, so frames must be decoded in the
// order they were written. The set mixes frames with and without steps, a backward step of -40,
// and controls that are let go and pressed again.
TEST(FrameCodec, FramesComeBackAsWritten)
{
    std::vector<FRAME_RECORD> frames(6);
    frames[0].steps = {{0, 1}};
    frames[1].steps = {{0, 1}, {7, 1}};
    frames[1].controls[0] = CONTROL_FIRE | CONTROL_LEFT;
    frames[2].steps = {{3, 250}};
    frames[2].commands = RECORDED_RESPAWN | RECORDED_PAUSE;
    frames[3].controls[0] = CONTROL_FIRE | CONTROL_LEFT;
    frames[3].controls[1] = CONTROL_RESPAWN;
    frames[3].commands = RECORDED_RESPAWN;
    frames[4].steps = {{0, -40}, {1, 1}};
    frames[5].commands = RECORDED_HAND_OVER2 | RECORDED_QUIT;
    std::vector<unsigned char> bytes;
    FRAME_CODEC writer;
    for (const FRAME_RECORD &f : frames)
        encode_frame(&writer, f, &bytes);
    FRAME_CODEC reader;
    BYTE_READER in{bytes.data(), bytes.data() + bytes.size()};
    for (size_t i = 0; i < frames.size(); i++) {
        FRAME_RECORD f;
        ASSERT_TRUE(decode_frame(&reader, &in, &f)) << "frame " << i;
        // Has to stop the test on a mismatch, as the loop below indexes both lists by the decoded
        // count.
        ASSERT_EQ(frames[i].steps.size(), f.steps.size()) << "frame " << i;
        for (size_t s = 0; s < f.steps.size(); s++) {
            EXPECT_EQ(frames[i].steps[s].read, f.steps[s].read);
            EXPECT_EQ(frames[i].steps[s].delta, f.steps[s].delta);
        }
        EXPECT_EQ(frames[i].controls[0], f.controls[0]) << "frame " << i;
        EXPECT_EQ(frames[i].controls[1], f.controls[1]) << "frame " << i;
        EXPECT_EQ(frames[i].commands, f.commands) << "frame " << i;
    }
    // The decoder must have used up exactly the bytes written, with none left over.
    EXPECT_EQ(in.end, in.at);
    std::vector<unsigned char> one_tick;
    // A new codec, so nothing from the six frames above affects the size.
    FRAME_CODEC fresh;
    encode_frame(&fresh, frames[0], &one_tick);
    EXPECT_EQ(1u, one_tick.size()) << "a tick and nothing else is one byte";
}

} // namespace
