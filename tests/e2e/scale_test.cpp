// The picture enlarged: a scaled window, a full screen at the desktop's
// resolution, and the screenshot and pause picture at any scale.
#include <filesystem>

#include "data/resources.h"
#include "harness.h"

namespace e2e {
namespace {

// Runs the game at several window and screen sizes and checks the captured screen pixel by pixel.
// A PLACE says where the enlarged picture should lie. A capture is first checked to be made of
// even blocks, then reduced to 640 by 480 and compared with the game's own F12 picture or the
// pause picture. The tests start an X server before launching a game, and end that game with Esc
// before starting another.
const int START_MS = 20000;
const int WAIT_MS = 5000;

namespace fs = std::filesystem;

// Game pixel (x, y) covers a square of scale by scale screen pixels whose top-left corner is (x *
// scale + left, y * scale + top). With {2, 320, 60}, pixel (639, 479) starts at (1598, 1018).
struct PLACE {
    int scale, left, top;
};

// One pixel of every block: the picture in the game's own pixels.
Image game_pixels(const Image &shown, const PLACE &place)
{
    // Pixels are appended row by row, so pixel (x, y) ends up at y * 640 + x.
    Image image;
    image.w = 640;
    image.h = 480;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            image.pixels.push_back(
                shown.at(x * place.scale + place.left, y * place.scale + place.top));
    return image;
}

// Screen pixels that differ from the top-left pixel of their block.
int unlike_in_blocks(const Image &shown, const PLACE &place)
{
    // Zero means that every block has one colour, so game_pixels loses nothing by reading a single
    // pixel of each. At scale 2, x = 5 is compared with x = 4; at scale 1 each pixel meets itself
    // and the result is 0.
    int unlike = 0;
    for (int y = 0; y < 480 * place.scale; y++)
        for (int x = 0; x < 640 * place.scale; x++)
            unlike += shown.at(x + place.left, y + place.top) !=
                      shown.at(x - x % place.scale + place.left, y - y % place.scale + place.top);
    return unlike;
}

class ScaleTest : public KrelTest {
  protected:
    Game &start(const std::vector<std::string> &args, const PLACE &place, bool full_screen = false,
                const std::string &cwd = "")
    {
        GameOptions options;
        options.args = args;
        options.full_screen = full_screen;
        options.cwd = cwd;
        Game &game = launch(options);
        EXPECT_TRUE(game.wait_for_frames(START_MS, place.scale, place.left, place.top))
            << game.out() << game.err();
        return game;
    }

    // Presses F12 and reads the first picture written in dir.
    bool screenshot(Game &game, Bmp8 *shot, const std::string &dir)
    {
        // The directory must hold no krel0.bmp beforehand, or the wait would end at once on the
        // old file.
        game.key_down("F12");
        bool written = wait_until([&] { return fs::exists(dir + "/krel0.bmp"); }, WAIT_MS);
        game.key_up("F12");
        return written && load_bmp8(dir + "/krel0.bmp", shot);
    }

    // The screenshot is what the screen shows, in the game's pixels.
    void expect_screenshot_of(Game &game, const PLACE &place)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        Bmp8 shot;
        ASSERT_TRUE(screenshot(game, &shot, work_dir));
        Image shown = game.capture();
        keep(shown, "screen");
        EXPECT_EQ(640, shot.w);
        EXPECT_EQ(480, shot.h);
        EXPECT_EQ(8, shot.bits);
        EXPECT_EQ(0, unlike_in_blocks(shown, place)) << "blurred or misplaced blocks";
        Image colours = shot.to_image();
        Image pixels = game_pixels(shown, place);
        int unlike = 0;
        for (size_t i = 0; i < pixels.pixels.size(); i++)
            unlike += !same_colour(colours.pixels[i], pixels.pixels[i]);
        EXPECT_EQ(0, unlike) << "pixels of the screenshot unlike the screen";
    }

    void quit(Game &game)
    {
        game.key_down("Escape");
        ASSERT_TRUE(game.wait_exit(WAIT_MS)) << "Esc did not end the game";
        game.key_up("Escape");
        EXPECT_EQ(0, game.exit_code());
        EXPECT_EQ("", game.out());
        EXPECT_EQ("", game.err());
    }
};

TEST_F(ScaleTest, WindowAtScaleTwoShowsTheScreenshotDoubled)
{
    start_x(1920, 1200);
    // Read before the game starts, to be compared with the file's content after both runs.
    const std::string allegrorc = read_file(home_dir + "/.allegrorc");
    const PLACE place = {2, 0, 0};
    Game &game = start({"--window", "--scale", "2", "--seed", "9"}, place);
    Image shown = game.capture();
    EXPECT_EQ(1280, shown.w);
    EXPECT_EQ(960, shown.h);
    expect_screenshot_of(game, place);

    // The pause picture where it lies at scale 1, enlarged.
    int w, h;
    picture_size(PAUSE_PIC, &w, &h);
    // The width is tested first, so that a capture of another size is not read out to 1280 by 960.
    // The position is in game pixels, since game_pixels has already undone the scale.
    auto paused = [&] {
        Image now = game.capture();
        return now.w == 1280 && unlike_in_blocks(now, place) == 0 &&
               shows_rle_sprite(game_pixels(now, place), PAUSE_PIC, (640 - w) / 2, (480 - h) / 2);
    };
    game.key_down("p");
    EXPECT_TRUE(wait_until(paused, WAIT_MS)) << "no sharp pause picture";
    game.key_up("p");
    keep(game.capture(), "paused");
    game.key_down("a");
    EXPECT_TRUE(wait_until([&] { return !paused(); }, WAIT_MS)) << "the pause went on";
    game.key_up("a");
    quit(game);

    // The same start at scale 1 gives the same picture, pixel for pixel.
    std::string scale_1_dir = root.make_dir("scale-1");
    // Its own directory keeps this run's krel0.bmp apart from the scaled one, which is loaded from
    // work_dir below. The seed must match the first run's.
    Game &unscaled = start({"--window", "--seed", "9"}, {1, 0, 0}, false, scale_1_dir);
    Bmp8 unscaled_shot;
    ASSERT_TRUE(screenshot(unscaled, &unscaled_shot, scale_1_dir));
    quit(unscaled);
    Bmp8 scaled_shot;
    ASSERT_TRUE(load_bmp8(work_dir + "/krel0.bmp", &scaled_shot));
    EXPECT_TRUE(scaled_shot.index == unscaled_shot.index) << "unlike the picture at scale 1";
    EXPECT_TRUE(scaled_shot.palette == unscaled_shot.palette);

    // Nothing but the screenshots was written, and nothing changed.
    for (const auto &entry : fs::directory_iterator(work_dir))
        EXPECT_EQ(0u, entry.path().filename().string().rfind("krel", 0))
            << entry.path() << " appeared in the current directory";
    for (const std::string &dir : {home_dir, game_dir})
        EXPECT_FALSE(fs::exists(dir + "/allegro.cfg")) << dir;
    EXPECT_EQ(allegrorc, read_file(home_dir + "/.allegrorc"));
}

TEST_F(ScaleTest, FullscreenKeepsTheDesktopSizeAndCentresTheLargestPicture)
{
    start_x(1920, 1080);
    // 1920 / 640 is 3 but 1080 / 480 is only 2.25, so the scale is 2. The 1280 by 960 picture
    // leaves (1920 - 1280) / 2 = 320 at the left and (1080 - 960) / 2 = 60 at the top.
    const PLACE place = {2, 320, 60};
    Game &game = start({"--fullscreen"}, place, true);
    Image shown = game.capture();
    ASSERT_EQ(1920, shown.w);
    ASSERT_EQ(1080, shown.h);
    // The picture ends before x = 320 + 1280 = 1600 and y = 60 + 960 = 1020; what lies outside
    // must be 0.
    int lit = 0;
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++)
            if (x < 320 || x >= 1600 || y < 60 || y >= 1020)
                lit += shown.at(x, y) != 0;
    EXPECT_EQ(0, lit) << "pixels around the picture not black";
    expect_screenshot_of(game, place);
    quit(game);
}

TEST_F(ScaleTest, AutoScaleIsTheLargestWindowThatFits)
{
    // The tighter direction decides, rounded down: 1920 by 1200 allows 3 across but 2.5 down,
    // giving 2. At 1920 by 1440 both give exactly 3, so a window as large as the screen still
    // counts as fitting.
    const struct {
        int screen_w, screen_h;
        int scale;
    } cases[] = {
        {1024, 768, 1},
        {1920, 1200, 2},
        {1920, 1440, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h));
        start_x(c.screen_w, c.screen_h);
        Game &game = start({"--window", "--scale", "auto"}, {c.scale, 0, 0});
        Image shown = game.capture();
        EXPECT_EQ(640 * c.scale, shown.w);
        EXPECT_EQ(480 * c.scale, shown.h);
        quit(game);
    }
}

} // namespace
} // namespace e2e
