#include <gtest/gtest.h>

#include <cstdlib>

#include "data/resources.h"
#include "screen/backdrop.h"
#include "screen/dirty.h"
#include "support.h"

namespace {

// Twelve decorations of growing size, each in its own colour 1 to 12 with
// a transparent middle, so that every pixel tells where it came from and
// the big ones often hang over an edge.
class BackdropTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        real_game_data = game_data;
        for (int i = 0; i < 12; i++) {
            int w = 60 + 20 * i;
            int h = 40 + 15 * i;
            BITMAP *picture = create_bitmap(w, h);
            ASSERT_NE(nullptr, picture);
            clear_to_color(picture, 1 + i);
            rectfill(picture, w / 4, h / 4, w - w / 4, h - h / 4, 0);
            entries[DECOR_00 + i].dat = picture;
        }
        game_data = entries;
        ASSERT_EQ(0, init_dirty(640, 480));
        expected = create_bitmap(640, 480);
        ASSERT_NE(nullptr, expected);
    }

    void TearDown() override
    {
        free_dirty();
        if (expected)
            destroy_bitmap(expected);
        for (int i = DECOR_00; i <= DECOR_11; i++)
            if (entries[i].dat)
                destroy_bitmap(static_cast<BITMAP *>(entries[i].dat));
        game_data = real_game_data;
    }

    DATAFILE entries[GAME_DATA_COUNT + 1] = {};
    DATAFILE *real_game_data = nullptr;
    BITMAP *expected = nullptr;
};

// The random numbers taken in their fixed order, and each decoration
// copied by hand, pixel by pixel, only where it falls inside the screen.
TEST_F(BackdropTest, StarsAndDecorationsLieWhereTheRandomNumbersPutThem)
{
    bool overhang_seen = false;
    for (unsigned seed : {1u, 7u, 99u, 4242u, 31337u}) {
        SCOPED_TRACE(seed);
        clear_to_color(double_buffer, 99);
        srand(seed);
        EXPECT_EQ(0, make_backdrop());

        srand(seed);
        clear_to_color(expected, 0);
        for (int i = 0; i < 320; i++) {
            int colour = 247 - rand() % 6;
            int row = rand() % 480;
            int column = rand() % 640;
            expected->line[row][column] = colour;
        }
        for (int i = 0; i < 8; i++) {
            int entry = 13 + rand() % 12;
            BITMAP *picture = static_cast<BITMAP *>(entries[entry].dat);
            int top = rand() % 480 - picture->h / 2;
            int left = rand() % 640 - picture->w / 2;
            if (top < 0 || left < 0 || top + picture->h > 480 || left + picture->w > 640)
                overhang_seen = true;
            for (int y = 0; y < picture->h; y++) {
                for (int x = 0; x < picture->w; x++) {
                    int v = picture->line[y][x];
                    int row = top + y;
                    int column = left + x;
                    if (v && row >= 0 && row < 480 && column >= 0 && column < 640)
                        expected->line[row][column] = v;
                }
            }
        }

        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                ASSERT_EQ(expected->line[y][x], getpixel(double_buffer, x, y))
                    << "at " << x << "," << y;
    }
    EXPECT_TRUE(overhang_seen) << "no seed put a decoration over an edge";
}

} // namespace
