/*
 * Checks how screenshots are named, what they contain and what happens when one cannot be written.
 * The tests run in the fixture's empty temporary directory, so the files found there are the ones
 * a test or save_screenshot made. Saving takes the first free name, and success is told by a
 * result of 0.
 */
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include <sys/resource.h>

#include "app/screenshot.h"
#include "data/resources.h"
#include "screen_fixture.h"

namespace {

class ScreenshotTest : public ScreenFixture {
  protected:
    // A set, so that comparisons do not depend on the order in which the directory is read.
    static std::set<std::string> directory_entries()
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator("."))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(ScreenshotTest, NameIsTheFirstFreeNumber)
{
    EXPECT_EQ("krel0.bmp", screenshot_name());
    touch("krel0.bmp");
    touch("krel2.bmp");
    EXPECT_EQ("krel1.bmp", screenshot_name());
    touch("krel1.bmp");
    EXPECT_EQ("krel3.bmp", screenshot_name());
}

TEST_F(ScreenshotTest, AllNamesTakenGivesNoNameAndWritesNothing)
{
    for (int n = 0; n < 10000; n++)
        touch("krel" + std::to_string(n) + ".bmp");
    EXPECT_EQ("", screenshot_name());

    EXPECT_NE(0, save_screenshot());
    EXPECT_EQ(10000u, directory_entries().size());
}

TEST_F(ScreenshotTest, WritesTheVisibleScreenWithTheGamePalette)
{
    putpixel(screen, 0, 0, 5);
    // The last pixel of the 640x480 mode; the screen bitmap itself goes on to 700x500.
    putpixel(screen, 639, 479, 9);
    putpixel(screen, 320, 17, 250);

    ASSERT_EQ(0, save_screenshot());
    // The screen is unchanged, but the second save must take the next number instead of
    // overwriting the first file.
    ASSERT_EQ(0, save_screenshot());
    EXPECT_EQ((std::set<std::string>{"krel0.bmp", "krel1.bmp"}), directory_entries());

    PALETTE palette;
    BITMAP *shot = load_bmp("krel0.bmp", palette);
    ASSERT_NE(nullptr, shot);
    EXPECT_EQ(640, shot->w) << "only the mode's area, not the larger bitmap";
    EXPECT_EQ(480, shot->h);
    EXPECT_EQ(8, bitmap_color_depth(shot));
    EXPECT_EQ(5, getpixel(shot, 0, 0));
    EXPECT_EQ(9, getpixel(shot, 639, 479));
    EXPECT_EQ(250, getpixel(shot, 320, 17));
    EXPECT_EQ(7, getpixel(shot, 100, 100));
    destroy_bitmap(shot);

    const RGB *game_palette = static_cast<const RGB *>(game_data[GAME_PAL].dat);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(game_palette[i].r, palette[i].r);
        EXPECT_EQ(game_palette[i].g, palette[i].g);
        EXPECT_EQ(game_palette[i].b, palette[i].b);
    }
}

// A disk that fills up half-way through the file: the write fails, the
// game goes on, and no broken file is left under any name.
TEST_F(ScreenshotTest, FailedWriteLeavesNoFileBehind)
{
    struct rlimit old_limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    struct rlimit small_limit = old_limit;
    // The pixels alone need 640 * 480 = 307200 bytes, so the write is cut off early. The hard
    // limit stays as it was, which allows the soft one to be raised again.
    small_limit.rlim_cur = 20000;
    // By default this signal ends the process; ignored, it lets the write return an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small_limit));

    int result = save_screenshot();

    // Limit and handler belong to the whole process, so both are restored before the checks.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(0, result);
    EXPECT_EQ(std::set<std::string>{}, directory_entries());
}

} // namespace
