// The pause key and the screenshot key in the real program.
#include <filesystem>
#include <set>

#include "data/resources.h"
#include "harness.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 5000;

class CommandKeyTest : public KrelTest {
  protected:
    void SetUp() override
    {
        start_x();
        launch();
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
    }

    void quit_cleanly()
    {
        game->key_down("Escape");
        ASSERT_TRUE(game->wait_exit(WAIT_MS)) << "Esc did not end the game";
        game->key_up("Escape");
        EXPECT_EQ(0, game->signal());
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ("", game->out());
        EXPECT_EQ("", game->err());
    }

    std::set<std::string> work_files() const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(work_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The number of screenshots, once no more are being written: the
    // names stay the same for a while and no temporary file is left.
    size_t settled_screenshot_count() const
    {
        std::set<std::string> names = work_files();
        wait_until(
            [&] {
                std::set<std::string> now = work_files();
                bool same = now == names;
                names = now;
                return same && !now.empty() && now.begin()->compare(0, 1, ".") != 0;
            },
            WAIT_MS, 200);
        return names.size();
    }
};

// The key is held for some frames, and each frame writes one file; the
// numbers must still run on without a gap from press to press.
TEST_F(CommandKeyTest, F12WritesNumberedPicturesOfTheScreen)
{
    Image screen_shown = game->capture();
    auto exists = [&](int n) {
        return work_files().count("krel" + std::to_string(n) + ".bmp") > 0;
    };
    game->key_down("F12");
    ASSERT_TRUE(wait_until([&] { return exists(0); }, WAIT_MS));
    game->key_up("F12");
    size_t first_press = settled_screenshot_count();
    game->key_down("F12");
    ASSERT_TRUE(wait_until([&] { return exists(static_cast<int>(first_press)); }, WAIT_MS));
    game->key_up("F12");
    size_t both_presses = settled_screenshot_count();

    std::set<std::string> expected;
    for (size_t n = 0; n < both_presses; n++)
        expected.insert("krel" + std::to_string(n) + ".bmp");
    EXPECT_EQ(expected, work_files()) << "a gap, or a file left besides";

    for (int n : {0, static_cast<int>(first_press)}) {
        SCOPED_TRACE(n);
        Bmp8 shot;
        ASSERT_TRUE(load_bmp8(work_dir + "/krel" + std::to_string(n) + ".bmp", &shot));
        keep(shot.to_image(), "krel" + std::to_string(n));
        EXPECT_EQ(640, shot.w);
        EXPECT_EQ(480, shot.h);
        EXPECT_EQ(256, shot.colours);
        auto count = [&](int x, int y, int w, int h, int index) {
            int found = 0;
            for (int py = y; py < y + h; py++)
                for (int px = x; px < x + w; px++)
                    found += shot.at(px, py) == index;
            return found;
        };
        EXPECT_LT(0, count(540, 0, 100, 17, 163)) << "Player 1's text";
        EXPECT_EQ(51 * 10, count(540, 18, 51, 10, 252)) << "Player 1's full bar";
        EXPECT_EQ(0, count(591, 18, 49, 10, 252)) << "Player 1's bar too long";
        EXPECT_LT(0, count(0, 452, 100, 17, 250)) << "Player 2's text";
        EXPECT_EQ(101 * 10, count(0, 470, 101, 10, 252)) << "Player 2's full bar";

        // The file's palette gives the colours the screen showed.
        Image colours = shot.to_image();
        int unlike = 0;
        for (int y = 0; y < 480; y += 4)
            for (int x = 0; x < 640; x += 4)
                unlike += !same_colour(colours.at(x, y), screen_shown.at(x, y));
        EXPECT_EQ(0, unlike) << "sampled pixels unlike the screen";
    }
    quit_cleanly();
}

TEST_F(CommandKeyTest, PauseShowsItsPictureUntilAKeyIsPressed)
{
    int w, h;
    picture_size(PAUSE_PIC, &w, &h);
    int x = (640 - w) / 2, y = (480 - h) / 2;
    auto paused = [&] { return shows_rle_sprite(game->capture(), PAUSE_PIC, x, y); };
    ASSERT_FALSE(paused());

    game->key_down("p");
    ASSERT_TRUE(wait_until(paused, WAIT_MS)) << "no pause picture";
    game->key_up("p");
    keep(game->capture(), "paused");
    // It stays while no key is pressed, the released P included.
    EXPECT_FALSE(wait_until([&] { return !paused(); }, 1000));

    game->key_down("a");
    EXPECT_TRUE(wait_until([&] { return !paused(); }, WAIT_MS)) << "the pause went on";
    game->key_up("a");
    keep(game->capture(), "after");

    // The game goes on: Player 1 turns.
    auto heading_up = [&] {
        return shows_turned_picture(game->capture(), SHIP1_PIC, 480, 240, 192);
    };
    EXPECT_TRUE(heading_up());
    game->key_down("Left");
    EXPECT_TRUE(wait_until([&] { return !heading_up(); }, WAIT_MS));
    game->key_up("Left");
    quit_cleanly();
}

} // namespace
} // namespace e2e
