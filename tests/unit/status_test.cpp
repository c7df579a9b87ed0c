/*
 * Checks what draw_status puts into the double buffer and which rectangles it records as dirty.
 * The fixture points the game's globals at its own ships, prompt and screen, and restores them
 * afterwards. Each test sets ships, hit points or kills, draws one status, then compares
 * recorded() with the expected layout and area_is() with the expected colours.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/status.h"
#include "data/resources.h"
#include "objects/ship.h"
#include "screen/dirty.h"
#include "support.h"

namespace {

using RECT = std::array<int, 4>; // left, top, width, height

const int BACKDROP = 5;
const int PROMPT_COLOUR = 77;
const int PROMPT_W = 60;
const int PROMPT_H = 30;

// Both ships alive with their starting hit points, no kills yet, a plain
// backdrop and a solid 60x30 respawn prompt.
class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // TearDown puts these globals back, so tests that run later in the same program see them
        // unchanged.
        saved_ship1 = ship1;
        saved_ship2 = ship2;
        saved_kills1 = kills1;
        saved_kills2 = kills2;
        saved_game_data = game_data;
        saved_screen = screen;
        screen = create_bitmap(640, 480);
        ASSERT_NE(nullptr, screen);

        BITMAP *picture = create_bitmap(PROMPT_W, PROMPT_H);
        ASSERT_NE(nullptr, picture);
        clear_to_color(picture, PROMPT_COLOUR);
        prompt = get_rle_sprite(picture);
        destroy_bitmap(picture);
        ASSERT_NE(nullptr, prompt);
        entries[RESPAWN_PIC].dat = prompt;
        game_data = entries;

        ship_a.hit_points = 50;
        ship_b.hit_points = 100;
        ship1 = &ship_a;
        ship2 = &ship_b;
        kills1 = 0;
        kills2 = 0;
        // The layout counts on lines of 8 pixels: two lines and the free row between them make the
        // 17 rows of a text block.
        ASSERT_EQ(8, text_height(font));
        // init_dirty comes before the first use of double_buffer, which is then filled with a
        // colour that no text, bar or prompt uses.
        ASSERT_EQ(0, init_dirty(640, 480));
        clear_to_color(double_buffer, BACKDROP);
    }

    void TearDown() override
    {
        // Google Test also runs this when an assertion in SetUp failed, hence the null tests for
        // the prompt and the screen.
        free_dirty();
        if (prompt)
            destroy_rle_sprite(prompt);
        ship1 = saved_ship1;
        ship2 = saved_ship2;
        kills1 = saved_kills1;
        kills2 = saved_kills2;
        game_data = saved_game_data;
        if (screen)
            destroy_bitmap(screen);
        screen = saved_screen;
    }

    // The current frame's rectangles in the order they were recorded.
    static std::vector<RECT> recorded()
    {
        // The list starts with the newest rectangle, so inserting each one at the front brings
        // back the recording order.
        std::vector<RECT> rects;
        for (const DIRTY_RECT *node = cur_dirty; node; node = node->next)
            rects.insert(rects.begin(),
                         {node->x, node->y, node->background->w, node->background->h});
        return rects;
    }

    // A pixel outside the buffer reads as -1, so an area that leaves the buffer matches no colour
    // and gives false.
    static bool area_is(int left, int top, int w, int h, int colour)
    {
        for (int y = top; y < top + h; y++)
            for (int x = left; x < left + w; x++)
                if (getpixel(double_buffer, x, y) != colour)
                    return false;
        return true;
    }

    OBJECT ship_a = {};
    OBJECT ship_b = {};
    RLE_SPRITE *prompt = nullptr;
    DATAFILE entries[GAME_DATA_COUNT + 1] = {};
    OBJECT *saved_ship1 = nullptr;
    OBJECT *saved_ship2 = nullptr;
    int32_t saved_kills1 = 0;
    int32_t saved_kills2 = 0;
    DATAFILE *saved_game_data = nullptr;
    BITMAP *saved_screen = nullptr;
};

// The expected picture is written with the library's own text output at
// the places of the layout, over the same backdrop.
TEST_F(StatusTest, BothShipsAliveShowBlocksAndBarsWithoutPrompt)
{
    kills2 = 12345;
    draw_status();

    // A bar is one pixel wider than the hit points: 50 give 51, 100 give 101. Player 2's part ends
    // at the bottom edge: 452 + 17 rows of text + 1 free + 10 of bar = 480.
    const std::vector<RECT> layout = {
        {540, 0, 100, 17}, {540, 18, 51, 10}, {0, 452, 100, 17}, {0, 470, 101, 10}};
    EXPECT_EQ(layout, recorded());

    BITMAP *expected = create_bitmap(640, 480);
    ASSERT_NE(nullptr, expected);
    clear_to_color(expected, BACKDROP);
    textout_ex(expected, font, "Player 1", 540, 0, 163, -1);
    textout_ex(expected, font, "Kills: 0", 540, 9, 163, -1);
    rectfill(expected, 540, 18, 590, 27, 252);
    textout_ex(expected, font, "Player 2", 0, 452, 250, -1);
    textout_ex(expected, font, "Kills: 12345", 0, 461, 250, -1);
    rectfill(expected, 0, 470, 100, 479, 252);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(getpixel(expected, x, y), getpixel(double_buffer, x, y))
                << "at " << x << "," << y;
    destroy_bitmap(expected);
}

TEST_F(StatusTest, BarColourAndWidthFollowEachPlayersThresholds)
{
    struct CASE {
        int player;
        int hp;
        int colour;
    };
    // The values sit on both sides of each change: Player 1's at 15/16 and 31/32, Player 2's at
    // 29/30 and 59/60. 150 is past the starting 100 and must still give a bar 151 wide.
    const CASE cases[] = {
        {1, 1, 235},  {1, 15, 235}, {1, 16, 239}, {1, 31, 239}, {1, 32, 252},
        {2, 29, 235}, {2, 30, 239}, {2, 59, 239}, {2, 60, 252}, {2, 150, 252},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player << " hp " << c.hp);
        free_dirty();
        ASSERT_EQ(0, init_dirty(640, 480));
        clear_to_color(double_buffer, BACKDROP);
        (c.player == 1 ? ship_a : ship_b).hit_points = c.hp;

        draw_status();

        int left = c.player == 1 ? 540 : 0;
        int top = c.player == 1 ? 18 : 470;
        std::vector<RECT> rects = recorded();
        ASSERT_EQ(4u, rects.size());
        // With both ships alive the order is text, bar, text, bar, so the bars are at 1 and 3.
        EXPECT_EQ((RECT{left, top, c.hp + 1, 10}), rects[c.player == 1 ? 1 : 3]);
        int visible = std::min(c.hp + 1, 640 - left);
        EXPECT_TRUE(area_is(left, top, visible, 10, c.colour));
        EXPECT_TRUE(area_is(left + c.hp + 1, top, 1, 10, BACKDROP)) << "bar too wide";
        EXPECT_TRUE(area_is(left, top - 1, 1, 1, BACKDROP)) << "no free row above";
        // Player 2's bar ends at row 479, so there is no row below it to read.
        EXPECT_TRUE(area_is(left, top + 10, 1, 1, BACKDROP) || top + 10 == 480);
        ship_a.hit_points = 50;
        ship_b.hit_points = 100;
    }
}

TEST_F(StatusTest, ShipsWithoutHitPointsHaveNoBar)
{
    // By the rule of hit points + 1, zero would still give a bar of one pixel; both values must
    // give none.
    for (int hp : {0, -7}) {
        SCOPED_TRACE(hp);
        free_dirty();
        ASSERT_EQ(0, init_dirty(640, 480));
        clear_to_color(double_buffer, BACKDROP);
        ship_a.hit_points = hp;
        ship_b.hit_points = hp;

        draw_status();

        EXPECT_EQ((std::vector<RECT>{{540, 0, 100, 17}, {0, 452, 100, 17}}), recorded());
        EXPECT_TRUE(area_is(540, 18, 100, 10, BACKDROP));
        EXPECT_TRUE(area_is(0, 470, 101, 10, BACKDROP));
    }
}

TEST_F(StatusTest, PromptShowsOnlyWhileAShipIsMissing)
{
    struct CASE {
        const char *name;
        bool has_ship1;
        bool has_ship2;
        std::vector<RECT> rects;
    };
    // The prompt is recorded first, centred at (640 - 60) / 2 = 290. A missing ship loses its bar
    // but keeps its text block.
    const CASE cases[] = {
        {"Player 1 missing",
         false,
         true,
         {{290, 380, 60, 30}, {540, 0, 100, 17}, {0, 452, 100, 17}, {0, 470, 101, 10}}},
        {"Player 2 missing",
         true,
         false,
         {{290, 380, 60, 30}, {540, 0, 100, 17}, {540, 18, 51, 10}, {0, 452, 100, 17}}},
        {"both missing", false, false, {{290, 380, 60, 30}, {540, 0, 100, 17}, {0, 452, 100, 17}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        free_dirty();
        ASSERT_EQ(0, init_dirty(640, 480));
        clear_to_color(double_buffer, BACKDROP);
        ship1 = c.has_ship1 ? &ship_a : nullptr;
        ship2 = c.has_ship2 ? &ship_b : nullptr;
        kills1 = 3;

        draw_status();
        EXPECT_EQ(c.rects, recorded());
        EXPECT_TRUE(area_is(290, 380, PROMPT_W, PROMPT_H, PROMPT_COLOUR));
        EXPECT_TRUE(area_is(289, 380, 1, PROMPT_H, BACKDROP));
        EXPECT_FALSE(area_is(540, 9, 100, 8, BACKDROP)) << "kill count not written";

        // Both back: the next frame erases the prompt and draws none.
        ship1 = &ship_a;
        ship2 = &ship_b;
        // Flush, then restore, as between two frames: draw_status no longer covers the prompt's
        // place, so the old pixels must go here.
        ASSERT_EQ(0, flush_dirty());
        ASSERT_EQ(0, restore_dirty());
        draw_status();
        EXPECT_TRUE(area_is(290, 380, PROMPT_W, PROMPT_H, BACKDROP));
        EXPECT_EQ(4u, recorded().size());
    }
}

} // namespace
