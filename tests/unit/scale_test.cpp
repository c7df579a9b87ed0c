// Enlarging the picture: the scaled copy of a rectangle, where the
// picture lies on a screen, and the frame's copies and the screenshot at
// a scale.
#include <gtest/gtest.h>

#include "app/screenshot.h"
#include "screen/dirty.h"
#include "screen/scale.h"
#include "screen_fixture.h"

namespace {

// Never 0, so that untouched pixels of a cleared bitmap stand out.
int pattern_at(int x, int y)
{
    // The modulus keeps the value within 1 to 251, which fits an 8-bit pixel: (10, 20) gives 690 %
    // 251 + 1 = 189. A step across changes it by 7 and a step down by 31, modulo 251, so a copy
    // shifted by one pixel is noticed.
    return (x * 7 + y * 31) % 251 + 1;
}

// The caller owns the bitmap and has to destroy it.
BITMAP *pattern(int w, int h)
{
    BITMAP *bitmap = create_bitmap(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(bitmap, x, y, pattern_at(x, y));
    return bitmap;
}

TEST(ScaledBlit, EachPixelBecomesABlockAndNothingOutsideIsTouched)
{
    const int SOURCE_W = 64, SOURCE_H = 48, DEST_W = 200, DEST_H = 160;
    const struct {
        const char *name;
        // sx, sy, w and h count source pixels, dx and dy destination pixels, so the target covers
        // w * scale by h * scale. In the clip rectangle case blocks of 3 start at column 1 and the
        // clip at column 20; 19 = 6 * 3 + 1, so the first visible block is cut through.
        int scale, sx, sy, dx, dy, w, h;
        int clip_left, clip_top, clip_right, clip_bottom; // of dest, inclusive
    } cases[] = {
        {"scale 1", 1, 10, 20, 5, 7, 30, 20, 0, 0, DEST_W - 1, DEST_H - 1},
        {"scale 2", 2, 10, 20, 5, 7, 30, 20, 0, 0, DEST_W - 1, DEST_H - 1},
        {"scale 3, whole source", 3, 0, 0, 0, 0, SOURCE_W, SOURCE_H, 0, 0, DEST_W - 1, DEST_H - 1},
        {"source off its left and top", 2, -5, -3, 10, 10, 20, 20, 0, 0, DEST_W - 1, DEST_H - 1},
        {"source off its right and bottom", 3, 50, 40, 0, 0, 30, 30, 0, 0, DEST_W - 1, DEST_H - 1},
        {"off the destination's right and bottom", 3, 0, 0, 151, 101, 20, 20, 0, 0, DEST_W - 1,
         DEST_H - 1},
        {"off the destination's left and top", 2, 3, 4, -7, -5, 10, 10, 0, 0, DEST_W - 1,
         DEST_H - 1},
        {"inside a clip rectangle", 3, 0, 0, 1, 2, 40, 40, 20, 25, 70, 60},
        {"centred at an offset", 2, 0, 0, 36, 32, SOURCE_W, SOURCE_H, 0, 0, DEST_W - 1, DEST_H - 1},
    };
    BITMAP *source = pattern(SOURCE_W, SOURCE_H);
    BITMAP *dest = create_bitmap(DEST_W, DEST_H);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clear(dest);
        set_clip_rect(dest, c.clip_left, c.clip_top, c.clip_right, c.clip_bottom);
        scaled_blit(source, dest, c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.scale);
        // Drawing obeys the clip rectangle, so it is opened again for the next case's clear to
        // reach all of dest.
        set_clip_rect(dest, 0, 0, DEST_W - 1, DEST_H - 1);
        int wrong = 0;
        for (int y = 0; y < DEST_H; y++)
            for (int x = 0; x < DEST_W; x++) {
                int expected = 0;
                bool in_rect =
                    x >= c.dx && x < c.dx + c.w * c.scale && y >= c.dy && y < c.dy + c.h * c.scale;
                bool in_clip =
                    x >= c.clip_left && x <= c.clip_right && y >= c.clip_top && y <= c.clip_bottom;
                // Goes backwards from the destination: with sx 10, dx 5 and scale 2, columns 5 and
                // 6 come from 10 and column 7 from 11. Left of dx the division truncates toward
                // zero (-1 / 2 is 0), so in_source must compare x with dx itself.
                int from_x = c.sx + (x - c.dx) / c.scale;
                int from_y = c.sy + (y - c.dy) / c.scale;
                bool in_source = from_x >= 0 && from_x < SOURCE_W && from_y >= 0 &&
                                 from_y < SOURCE_H && x >= c.dx && y >= c.dy;
                if (in_rect && in_clip && in_source)
                    expected = pattern_at(from_x, from_y);
                // wrong goes up on mismatches alone and keeps counting past five, so a broken case
                // prints at most five pixels and then the total.
                if (getpixel(dest, x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << getpixel(dest, x, y)
                                  << ", not " << expected;
            }
        EXPECT_EQ(0, wrong);
    }
    destroy_bitmap(dest);
    destroy_bitmap(source);
}

TEST(PicturePlace, LargestWholeScaleThatFitsInTheMiddle)
{
    // For 1920x1080 the 640x480 picture fits 3 times across but 2 times down, so the scale is 2
    // and the margins are (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60. At 9000x9000 a scale
    // of 14 would fit, yet 8 is the limit. A screen smaller than the picture keeps scale 1 and
    // gets negative margins.
    const struct {
        int w, h;
        int scale, left, top;
    } cases[] = {
        {640, 480, 1, 0, 0},      {1279, 959, 1, 319, 239},  {1280, 960, 2, 0, 0},
        {1920, 1080, 2, 320, 60}, {1920, 1200, 2, 320, 120}, {1024, 768, 1, 192, 144},
        {2560, 1440, 3, 320, 0},  {3840, 2160, 4, 640, 120}, {9000, 9000, 8, 1940, 2580},
        {600, 400, 1, -20, -40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        place_picture(largest_scale(c.w, c.h), c.w, c.h);
        EXPECT_EQ(c.scale, picture_place.scale);
        EXPECT_EQ(c.left, picture_place.left);
        EXPECT_EQ(c.top, picture_place.top);
    }
    // The place is global, so it goes back to scale 1 at the origin for the tests that follow.
    picture_place = {1, 0, 0};
}

// The frame's copies and F12 on a memory screen with the picture doubled
// at an offset.
class ScaledScreenTest : public ScreenFixture {
  protected:
    const int LEFT = 60, TOP = 20, SCALE = 2;

    void SetUp() override
    {
        // The base class makes the screen that is replaced here, and its TearDown destroys
        // whichever bitmap screen points to by then. The doubled picture takes 1280x960 of the
        // 1400x1000, leaving a border on all four sides.
        ScreenFixture::SetUp();
        destroy_bitmap(screen);
        screen = create_bitmap(1400, 1000);
        clear_to_color(screen, 7);
        picture_place = {SCALE, LEFT, TOP};
    }

    void TearDown() override
    {
        picture_place = {1, 0, 0};
        ScreenFixture::TearDown();
    }

    // Screen pixels that do not show the buffer where the picture lies,
    // or are not the untouched 7 elsewhere.
    int unlike_the_buffer()
    {
        int wrong = 0;
        for (int y = 0; y < screen->h; y++)
            for (int x = 0; x < screen->w; x++) {
                // Column 59 also gives gx 0, as -1 / 2 truncates to 0, hence the separate tests
                // against LEFT and TOP.
                int gx = (x - LEFT) / SCALE, gy = (y - TOP) / SCALE;
                bool inside = x >= LEFT && y >= TOP && gx < 640 && gy < 480;
                int expected = inside ? getpixel(double_buffer, gx, gy) : 7;
                wrong += getpixel(screen, x, y) != expected;
            }
        return wrong;
    }
};

TEST_F(ScaledScreenTest, FlushedRectanglesAndScreenshotAreTheGamesPixels)
{
    BITMAP *picture = pattern(640, 480);
    blit(picture, double_buffer, 0, 0, 0, 0, 640, 480);
    ASSERT_EQ(0, show_whole_buffer());
    EXPECT_EQ(0, unlike_the_buffer()) << "whole buffer";

    // Rectangles in the middle and over the picture's edges.
    const int rects[][4] = {{100, 100, 30, 20}, {-10, -10, 25, 25}, {630, 470, 25, 25}};
    // The second rectangle covers -10 to 14, so 15x15 pixels of it are in the picture; the third
    // starts at 630, 470 and keeps 10x10.
    for (const auto &r : rects) {
        ASSERT_EQ(0, add_dirty_rect(r[0], r[1], r[2], r[3]));
        rectfill(double_buffer, r[0], r[1], r[0] + r[2] - 1, r[1] + r[3] - 1, 200);
    }
    ASSERT_EQ(0, flush_dirty());
    EXPECT_EQ(0, unlike_the_buffer()) << "rectangles";

    // The screenshot is the picture at scale 1, from the screen, not the
    // buffer, which may already hold the next frame.
    BITMAP *shown = create_bitmap(640, 480);
    blit(double_buffer, shown, 0, 0, 0, 0, 640, 480);
    // With the buffer blank, a screenshot taken from it would differ from the copy kept in shown.
    clear(double_buffer);
    ASSERT_EQ(0, save_screenshot());
    PALETTE palette;
    BITMAP *shot = load_bmp("krel0.bmp", palette);
    ASSERT_NE(nullptr, shot);
    EXPECT_EQ(640, shot->w);
    EXPECT_EQ(480, shot->h);
    EXPECT_EQ(8, bitmap_color_depth(shot));
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            wrong += getpixel(shot, x, y) != getpixel(shown, x, y);
    EXPECT_EQ(0, wrong);
    destroy_bitmap(shot);
    destroy_bitmap(shown);
    destroy_bitmap(picture);
}

} // namespace
