// Network games kept by both players with --record in the lab: the two
// files hold one agreed game, replay to the players' picture at the
// pause and to the same pictures at any moment, and a game ended by
// SIGKILL leaves files that replay to their last chunk.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "data/resources.h"
#include "harness.h"
#include "lab.h"
#include "replay/net_log.h"
#include "replay/player.h"

namespace e2e {
namespace {

const int PLAY_MS = 60000;

class NetRecordTest : public LabTest {
  protected:
    void SetUp() override
    {
        LabTest::SetUp();
        files[0] = root.path() + "/host.krec";
        files[1] = root.path() + "/join.krec";
        stats[0] = root.path() + "/host-stats";
        stats[1] = root.path() + "/join-stats";
    }

    // Computer pilots on both sides, both recording; the joiner's game.
    Game &start_recorded_game(const NetLab &lab)
    {
        host(lab,
             {"--record", files[0], "--computer", "1", "--seed", "41", "--net-stats", stats[0]});
        Game &joiner =
            join(lab, *other, {"--record", files[1], "--computer", "2", "--net-stats", stats[1]});
        EXPECT_TRUE(game->wait_for_frames(START_MS)) << game->err();
        EXPECT_TRUE(joiner.wait_for_frames(START_MS)) << joiner.err();
        return joiner;
    }

    bool both_played(double game_ms)
    {
        return e2e::both_played(stats, game_ms);
    }

    static RECORDING read(const std::string &path)
    {
        RECORDING recording;
        std::string problem;
        EXPECT_TRUE(read_recording(path, &recording, &problem)) << path << ": " << problem;
        return recording;
    }

    // Replays of the host's file on this test's screen and the joiner's on
    // the other machine's, side by side.
    Game *replays[2] = {nullptr, nullptr};
    void replay_both(std::vector<std::string> args = {})
    {
        for (int side = 0; side < 2; side++) {
            GameOptions options;
            options.args = {"--replay", files[side]};
            options.args.insert(options.args.end(), args.begin(), args.end());
            replays[side] = side == 0 ? &launch(options) : &launch_on(*other, options);
        }
        for (Game *r : replays)
            ASSERT_TRUE(r->wait_for_frames(START_MS)) << r->out() << r->err();
    }

    // The picture the replay drew, as its own F12 saves it.
    Image saved_picture(Game &g, const std::string &dir)
    {
        g.hold("F12", 1);
        Bmp8 bmp;
        EXPECT_TRUE(wait_until([&] { return load_bmp8(dir + "/krel0.bmp", &bmp); }, WAIT_MS));
        std::remove((dir + "/krel0.bmp").c_str());
        return bmp.to_image();
    }

    // P on presser's machine; both stop at one moment with one picture.
    void both_pause(Game &presser, Game &joiner, Image *shown)
    {
        presser.hold("p", 50);
        ASSERT_TRUE(wait_until(
            [&] {
                return shows_pause_picture(game->capture()) &&
                       shows_pause_picture(joiner.capture());
            },
            WAIT_MS));
        *shown = game->capture();
        keep(*shown, "players-pause");
        ASSERT_EQ(0, pixels_unlike(*shown, joiner.capture()));
    }

    std::string files[2];
    std::string stats[2];
};

std::string seconds_text(uint32_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

// "Player 1 A kills, Player 2 B" of a replay that played to its end.
std::string end_kills(const std::string &out)
{
    size_t at = out.find("Player 1 ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

// The milliseconds after which the recorded game paused.
std::vector<uint32_t> pauses(const RECORDING &r)
{
    std::vector<uint32_t> found;
    FRAME_CODEC codec;
    for (size_t s = 0; s < r.seconds.size(); s++) {
        uint32_t start = s == 0 ? 0 : r.second_ends[s - 1];
        SECOND_CHUNK chunk;
        EXPECT_TRUE(unpack_net_chunk(r.seconds[s].payload, start, &codec, &chunk));
        for (size_t i = 0; i < chunk.frames.size(); i++)
            if (chunk.frames[i].commands & RECORDED_PAUSED_AFTER)
                found.push_back(start + 1 + static_cast<uint32_t>(i));
    }
    return found;
}

// picture with what other shows where the pause's box is drawn, so that
// two pictures that differ only there compare equal.
Image box_from(Image picture, const Image &other)
{
    int w = 0, h = 0;
    picture_size(PAUSE_PIC, &w, &h);
    int left = (picture.w - w) / 2, top = (picture.h - h) / 2;
    for (int y = top; y < top + h; y++)
        for (int x = left; x < left + w; x++)
            picture.pixels[y * picture.w + x] = other.at(x, y);
    return picture;
}

TEST_F(NetRecordTest, BothFilesReplayToOneGameAndThePlayersPauses)
{
    NetLab lab(root, 30, 5, 0);
    ASSERT_TRUE(lab.ok());
    Game &joiner = start_recorded_game(lab);
    ASSERT_TRUE(wait_until([&] { return both_played(6000); }, PLAY_MS, 100));
    Image paused[2];
    ASSERT_NO_FATAL_FAILURE(both_pause(joiner, joiner, &paused[0]));
    // Kept at once, for whoever watches the game as it goes.
    for (const std::string &file : files)
        EXPECT_TRUE(wait_until([&] { return pauses(read(file)).size() == 1; }, WAIT_MS)) << file;
    game->hold("x", 50);
    ASSERT_TRUE(wait_until([&] { return !shows_pause_picture(game->capture()); }, WAIT_MS));
    ASSERT_TRUE(wait_until([&] { return both_played(11000); }, PLAY_MS, 100));
    // Ended at the second pause, both files end at its moment.
    ASSERT_NO_FATAL_FAILURE(both_pause(*game, joiner, &paused[1]));
    ASSERT_EQ(0, kill(joiner.pid(), SIGTERM));
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, joiner.exit_code()) << joiner.err();
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("krel: the other player left\n", game->err());

    RECORDING kept[2] = {read(files[0]), read(files[1])};
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(files[side]);
        const RECORDING &r = kept[side];
        EXPECT_TRUE(r.header.network);
        EXPECT_EQ(side, r.header.side);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ("", r.damage);
        ASSERT_LE(44u, r.seconds.size()) << "a chunk every quarter second";
    }
    // The agreed game, chunk for chunk, and its end.
    ASSERT_EQ(kept[0].seconds.size(), kept[1].seconds.size());
    for (size_t s = 0; s < kept[0].seconds.size(); s++)
        ASSERT_EQ(kept[0].seconds[s].payload, kept[1].seconds[s].payload) << "chunk " << s;
    EXPECT_EQ(kept[0].end_kills[0], kept[1].end_kills[0]);
    EXPECT_EQ(kept[0].end_kills[1], kept[1].end_kills[1]);
    std::vector<uint32_t> pause_ms = pauses(kept[0]);
    ASSERT_EQ(2u, pause_ms.size());
    EXPECT_EQ(pause_ms, pauses(kept[1]));
    EXPECT_EQ(pause_ms[1], kept[0].second_ends.back());

    replay_both();
    for (int n = 0; n < 2; n++) {
        for (Game *r : replays) {
            Image again = wait_for_pause(*r, PLAY_MS);
            keep(again, "replay-pause-" + std::to_string(n));
            EXPECT_EQ(0, pixels_unlike(paused[n], again)) << "pixels unlike the players' pause";
            r->hold("x", 1);
            if (n == 0) {
                ASSERT_TRUE(
                    wait_until([&] { return !shows_pause_picture(r->capture()); }, WAIT_MS));
                r->hold("Up", 1); // on at twice the speed
            }
        }
    }
    std::string kills[2];
    for (int side = 0; side < 2; side++) {
        Game &r = *replays[side];
        ASSERT_TRUE(r.wait_exit(PLAY_MS));
        EXPECT_EQ(0, r.exit_code()) << r.out() << r.err();
        kills[side] = end_kills(r.out());
    }
    EXPECT_NE("", kills[0]);
    EXPECT_EQ(kills[0], kills[1]);

    // A video holds each pause for a second, as it does a local game's.
    GameOptions video;
    video.with_display = false;
    video.args = {"--replay", files[0], "--video", root.path() + "/game.gif"};
    Game &v = launch(video);
    ASSERT_TRUE(v.wait_exit(PLAY_MS));
    EXPECT_EQ(0, v.exit_code()) << v.err();
    double seconds = 0;
    size_t at = v.out().find(" pictures, ");
    ASSERT_NE(std::string::npos, at) << v.out();
    seconds = std::atof(v.out().c_str() + at + 11);
    EXPECT_NEAR(pause_ms[1] / 1000.0 + 2, seconds, 0.05) << v.out();

    // Before the pause, at it (the players' picture but for the pause's
    // own), and after it, where the replay stands at the pause first.
    for (uint32_t moment : {2500u, pause_ms[0], 8750u}) {
        SCOPED_TRACE(moment);
        replay_both({"--until", seconds_text(moment)});
        for (Game *r : replays) {
            if (moment > pause_ms[0]) {
                wait_for_pause(*r, PLAY_MS);
                r->hold("x", 1);
            }
            ASSERT_TRUE(
                wait_until([&] { return r->out().find("held at") != std::string::npos; }, PLAY_MS));
        }
        Image host_file = saved_picture(*replays[0], work_dir);
        Image join_file = saved_picture(*replays[1], other->work_dir);
        keep(host_file, "until-" + std::to_string(moment));
        ASSERT_EQ(640, host_file.w);
        EXPECT_EQ(0, pixels_unlike(host_file, join_file));
        if (moment == pause_ms[0]) {
            EXPECT_EQ(0, pixels_unlike(host_file, box_from(paused[0], host_file)));
        }
        for (Game *r : replays) {
            r->hold("Escape", 50);
            EXPECT_TRUE(r->wait_exit(WAIT_MS));
        }
    }
}

// The host is killed outright; the joiner loses the connection. Neither
// file has an end, and each replays to its last whole chunk and says so.
TEST_F(NetRecordTest, AKilledGameLeavesFilesThatReplayToTheirLastChunk)
{
    NetLab lab(root, 30, 5, 0);
    ASSERT_TRUE(lab.ok());
    Game &joiner = start_recorded_game(lab);
    ASSERT_TRUE(wait_until([&] { return both_played(3000); }, PLAY_MS, 100));
    ASSERT_EQ(0, kill(game->pid(), SIGKILL));
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    EXPECT_EQ(1, joiner.exit_code());
    EXPECT_EQ("krel: lost the connection to the other player\n", joiner.err());

    RECORDING kept[2] = {read(files[0]), read(files[1])};
    replay_both();
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(files[side]);
        const RECORDING &r = kept[side];
        EXPECT_FALSE(r.ended);
        EXPECT_EQ("", r.damage) << "a chunk left half-written";
        ASSERT_LE(12u, r.seconds.size());
        Game &g = *replays[side];
        g.hold("Up", 1);
        ASSERT_TRUE(g.wait_exit(PLAY_MS));
        EXPECT_EQ(1, g.exit_code());
        EXPECT_EQ("krel: " + files[side] + " is cut short at byte " + std::to_string(r.file_bytes) +
                      "; the replay ends at " + seconds_text(r.second_ends.back()) + " s\n",
                  g.out());
    }
}

// A file that cannot be made stops either side before anyone plays.
TEST_F(NetRecordTest, ARecordingThatCannotBeWrittenStopsTheGameBeforeItStarts)
{
    NetLab lab(root, 0, 0, 0);
    ASSERT_TRUE(lab.ok());
    const std::string nowhere = root.path() + "/no-such-folder/game.krec";
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        Game &g =
            side == 0 ? host(lab, {"--record", nowhere}) : join(lab, *other, {"--record", nowhere});
        ASSERT_TRUE(g.wait_exit(START_MS));
        EXPECT_EQ(1, g.exit_code());
        EXPECT_EQ("krel: cannot write the recording " + nowhere + "\n", g.err());
    }
}

} // namespace
} // namespace e2e
