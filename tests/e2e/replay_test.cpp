// Recording a game in the real program and watching it again.
#include <cstdio>
#include <string>

#include "harness.h"
#include "replay/player.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 10000;

class ReplayTest : public KrelTest {
  protected:
    std::string recording_path()
    {
        return work_dir + "/game.krec";
    }

    // Whole seconds in the recording so far, as a reader sees them.
    size_t seconds_recorded()
    {
        RECORDING recording;
        std::string problem;
        if (!read_recording(recording_path(), &recording, &problem))
            return 0;
        return recording.seconds.size();
    }

    bool wait_for_seconds(size_t seconds)
    {
        return wait_until([&] { return seconds_recorded() >= seconds; },
                          4 * WAIT_MS + 1000 * int(seconds), 100);
    }

    // One press in one xdotool run, and the server's key repeat off: on a
    // loaded machine a repeat would jump twice. Held for some frames, as a
    // finger would: the game reads P as a key held at a frame, and a press
    // let go within one slow frame is never seen.
    void press(Game &g, const std::string &key)
    {
        g.hold(key, 50);
    }

    void start_x_without_repeat()
    {
        start_x();
        run_tool({"xset", "r", "off"}, x->display());
    }

    // The picture the replay shows as its own F12 saves it: what it
    // drew, whether or not the X server has caught up with it yet.
    Image saved_picture(Game &g)
    {
        std::string name = work_dir + "/krel" + std::to_string(pictures_saved) + ".bmp";
        press(g, "F12");
        Bmp8 bmp;
        EXPECT_TRUE(wait_until([&] { return load_bmp8(name, &bmp); }, WAIT_MS)) << name;
        pictures_saved++;
        return bmp.to_image();
    }
    int pictures_saved = 0;

    // Launches a replay and waits for its first picture.
    Game &watch(std::vector<std::string> args)
    {
        GameOptions options;
        options.args = {"--replay", recording_path()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        Game &g = launch(options);
        EXPECT_TRUE(g.wait_for_frames(START_MS)) << g.out() << g.err();
        return g;
    }

    void end(Game &g)
    {
        g.key_down("Escape");
        EXPECT_TRUE(g.wait_exit(WAIT_MS));
        g.key_up("Escape");
    }

    // Computer against computer for seconds of game time, then Esc.
    void record_demo(size_t seconds)
    {
        GameOptions options;
        options.args = {"--record", recording_path(), "--seed", "31", "--computer",
                        "1:5",      "--computer",     "2:4"};
        Game &g = launch(options);
        ASSERT_TRUE(g.wait_for_frames(START_MS)) << g.out() << g.err();
        ASSERT_TRUE(wait_for_seconds(seconds));
        end(g);
        ASSERT_EQ(0, g.exit_code()) << g.err();
    }
};

// A person on Player 1's keys, the computer on Player 2, a hand-over and
// two pauses: the replay stops at each pause showing what the game
// showed, pixel for pixel, and ends with the recorded kills.
TEST_F(ReplayTest, ThePicturesAtThePausesAreTheGames)
{
    start_x_without_repeat();
    GameOptions options;
    options.args = {"--record", recording_path(), "--seed", "77", "--computer", "2:5"};
    Game &g = launch(options);
    ASSERT_TRUE(g.wait_for_frames(START_MS)) << g.out() << g.err();
    g.hold("Up", 300);
    g.hold("Left", 250);
    g.key_down("105"); // right Ctrl: fire
    g.hold("Right", 400);
    g.key_up("105");
    ASSERT_TRUE(wait_for_seconds(2));
    press(g, "p");
    Image first = wait_for_pause(g, WAIT_MS);
    press(g, "a");
    press(g, "F1"); // Player 1 to the computer: the pilots fight it out
    ASSERT_TRUE(wait_for_seconds(14));
    press(g, "p");
    Image second = wait_for_pause(g, WAIT_MS);
    press(g, "a");
    end(g);
    ASSERT_EQ(0, g.exit_code()) << g.err();
    keep(first, "game-pause-1");
    keep(second, "game-pause-2");

    Game &r = watch({});
    Image first_again = wait_for_pause(r, WAIT_MS);
    keep(first_again, "replay-pause-1");
    EXPECT_EQ(0, pixels_unlike(first, first_again));
    press(r, "space");
    // The first pause's picture is taken away before the second shows.
    ASSERT_TRUE(wait_until([&] { return !shows_pause_picture(r.capture()); }, WAIT_MS));
    Image second_again = wait_for_pause(r, 4 * WAIT_MS);
    keep(second_again, "replay-pause-2");
    EXPECT_EQ(0, pixels_unlike(second, second_again));
    press(r, "space");
    ASSERT_TRUE(r.wait_exit(4 * WAIT_MS)) << r.out();
    EXPECT_EQ(0, r.exit_code()) << r.out() << r.err();
    EXPECT_NE(std::string::npos, r.out().find("played to its end")) << r.out();
}

// --until holds the same picture whatever the speed, and a jump back
// from later lands on it too. The replay's own saved pictures are
// compared, as the window may lag behind on a loaded machine.
TEST_F(ReplayTest, UntilHoldsTheSamePictureAtAnySpeedAndAfterAJumpBack)
{
    start_x_without_repeat();
    record_demo(15);
    const char *moments[3] = {"2.5", "6", "11.25"};
    Image at[3];
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(moments[i]);
        Game &r = watch({"--until", moments[i]});
        ASSERT_TRUE(
            wait_until([&] { return r.out().find("held at") != std::string::npos; }, 4 * WAIT_MS));
        at[i] = saved_picture(r);
        end(r);

        Game &fast = watch({"--until", moments[i]});
        for (int up = 0; up < 4; up++)
            press(fast, "Up");
        ASSERT_TRUE(wait_until([&] { return fast.out().find("held at") != std::string::npos; },
                               4 * WAIT_MS));
        Image fast_at = saved_picture(fast);
        keep(at[i], std::string("until-") + moments[i]);
        keep(fast_at, std::string("until-fast-") + moments[i]);
        EXPECT_EQ(0, pixels_unlike(at[i], fast_at)) << "at 16 times the speed";
        end(fast);
    }
    EXPECT_GT(pixels_unlike(at[0], at[1]), 0) << "the game stood still";

    Game &back = watch({"--until", "12.5"});
    ASSERT_TRUE(
        wait_until([&] { return back.out().find("held at") != std::string::npos; }, 4 * WAIT_MS));
    press(back, "Left"); // to 2.5 s
    EXPECT_EQ(0, pixels_unlike(at[0], saved_picture(back))) << "a jump back from 12.5 s";
    end(back);
}

// The arena keeps each match; krel replays it to the arena's own score.
TEST_F(ReplayTest, ArenaMatchesReplayToTheirScores)
{
    start_x_without_repeat();
    std::string arena = build_program();
    arena = arena.substr(0, arena.rfind('/')) + "/krel_arena";
    std::string dir = root.make_dir("matches");
    ToolResult played =
        run_tool({arena, "--minutes", "0.25", "--seed", "5", "--record", dir, "level4", "chaser"},
                 x->display(), 60000);
    ASSERT_EQ(0, played.status) << played.out;
    // | level4 | chaser | 3 | 1 | ...
    std::string row = played.out.substr(played.out.find("| level4 | chaser |"));
    int kills[2] = {-1, -1};
    ASSERT_EQ(2, std::sscanf(row.c_str(), "| level4 | chaser | %d | %d |", &kills[0], &kills[1]));
    GameOptions options;
    options.args = {"--replay", dir + "/1-level4-chaser.krec"};
    Game &r = launch(options);
    ASSERT_TRUE(r.wait_for_frames(START_MS)) << r.out() << r.err();
    for (int up = 0; up < 4; up++)
        press(r, "Up");
    ASSERT_TRUE(r.wait_exit(4 * WAIT_MS)) << r.out();
    EXPECT_EQ(0, r.exit_code()) << r.out() << r.err();
    std::string ending =
        "Player 1 " + std::to_string(kills[0]) + " kills, Player 2 " + std::to_string(kills[1]);
    EXPECT_NE(std::string::npos, r.out().find(ending)) << r.out() << " wanted " << ending;
}

// A recording whose header names another resource file or another
// version is refused before the game starts, with the reason.
TEST_F(ReplayTest, AnotherResourceFileOrVersionIsRefusedWithTheReason)
{
    start_x_without_repeat();
    record_demo(1);
    RECORDING recording;
    std::string problem;
    ASSERT_TRUE(read_recording(recording_path(), &recording, &problem)) << problem;
    struct CASE {
        const char *name;
        void (*change)(RECORD_HEADER *header);
        const char *reason;
    } cases[] = {
        {"resource file", [](RECORD_HEADER *h) { h->data_crc ^= 1; }, "another resource file"},
        {"version", [](RECORD_HEADER *h) { h->version = "0.1.0"; }, "recorded by krel 0.1.0"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        RECORD_HEADER header = recording.header;
        c.change(&header);
        std::string path = work_dir + "/changed.krec";
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        write_chunk(file, CHUNK_HEADER, header_payload(header));
        for (const CHUNK &second : recording.seconds)
            write_chunk(file, CHUNK_SECOND, second.payload);
        std::fclose(file);
        GameOptions options;
        options.args = {"--replay", path};
        Game &r = launch(options);
        ASSERT_TRUE(r.wait_exit(WAIT_MS));
        EXPECT_EQ(1, r.exit_code());
        EXPECT_NE(std::string::npos, r.err().find(c.reason)) << r.err();
    }
}

} // namespace
} // namespace e2e
