// Play driven by keys alone: both players fire, a ship that is shot
// explodes and scores for the other player, and Space brings it back.
#include <allegro.h>

#include "harness.h"
#include "shell/resources.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 10000;
const int DUEL_MS = 75000;
const char *const RIGHT_CTRL = "105";

// Screen places of the ships at the start of play.
const int SHIP1_X = 480, SHIP1_Y = 240, SHIP1_HEADING = 192;
const int SHIP2_X = 160, SHIP2_Y = 240, SHIP2_HEADING = 64;

class PlayTest : public KrelTest {
  protected:
    void SetUp() override
    {
        start_x();
        launch();
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
    }

    void TearDown() override
    {
        game->key_down("Escape");
        EXPECT_TRUE(game->wait_exit(WAIT_MS));
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ("", game->err());
    }
};

// Centre positions inside the box at which a picture shows whole,
// turned by heading as the game draws it (heading 0 is unturned).
int count_shown(const Image &image, std::initializer_list<int> entries, int heading, int x0,
                int x1, int y0, int y1)
{
    int found = 0;
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++)
            for (int entry : entries)
                found += shows_turned_picture(image, entry, cx, cy, heading);
    return found;
}

// Player 1's pair climbs from beside its ship, drawn unturned; Player 2's
// shell drops straight down its ship's column, turned to its heading.
int player1_shots(const Image &image)
{
    return count_shown(image, {SHOT1_PIC, SHOT1_FADE_PIC}, 0, SHIP1_X - 40, SHIP1_X + 40, 0, 479);
}

int player2_shots(const Image &image)
{
    return count_shown(image, {SHOT2_PIC, SHOT2_FADE_PIC}, SHIP2_HEADING, SHIP2_X, SHIP2_X, 0,
                       479);
}

// The text as the status display writes it with the library's font:
// every letter pixel in the colour, none of the gaps between.
bool shows_text(const Image &image, const std::string &text, int x, int y, int colour)
{
    uint32_t shown_colour = game_colour(colour); // also starts the library
    BITMAP *letters = create_bitmap(text_length(font, text.c_str()), text_height(font));
    clear_bitmap(letters);
    textout_ex(letters, font, text.c_str(), 0, 0, 1, 0);
    bool all = true;
    for (int py = 0; py < letters->h && all; py++)
        for (int px = 0; px < letters->w && all; px++)
            all = (getpixel(letters, px, py) == 1) ==
                  same_colour(image.at(x + px, y + py), shown_colour);
    destroy_bitmap(letters);
    return all;
}

// The status blocks: Player 1's top right, Player 2's bottom left, each a
// name line and a kills line.
bool player1_kills(const Image &image, int kills)
{
    return shows_text(image, "Kills: " + std::to_string(kills), 540, 9, 163);
}

bool player2_kills(const Image &image, int kills)
{
    return shows_text(image, "Kills: " + std::to_string(kills), 0, 461, 250);
}

bool shows_respawn_prompt(const Image &image)
{
    int w, h;
    picture_size(RESPAWN_PIC, &w, &h);
    return shows_rle_sprite(image, RESPAWN_PIC, (640 - w) / 2, 480 - 100);
}

// Pixels in the explosion's colours over the field. The health bars and
// the respawn prompt share some of them, so their places are left out.
int explosion_pixels(const Image &image)
{
    int prompt_w, prompt_h;
    picture_size(RESPAWN_PIC, &prompt_w, &prompt_h);
    const struct {
        int x, y, w, h;
    } left_out[] = {
        {540, 0, 100, 30},
        {0, 452, 101, 28},
        {(640 - prompt_w) / 2, 380, prompt_w, prompt_h},
    };
    int lit = 0;
    for (int index = 228; index <= 241; index++) {
        uint32_t colour = game_colour(index);
        lit += count_colour(image, 0, 0, 640, 480, colour, 0);
        for (const auto &r : left_out)
            lit -= count_colour(image, r.x, r.y, r.w, r.h, colour, 0);
    }
    return lit;
}

// Player 2's fresh health bar along the bottom left.
bool shows_player2_bar(const Image &image)
{
    return count_colour(image, 0, 470, 101, 10, game_colour(252)) == 101 * 10;
}

TEST_F(PlayTest, BothPlayersFireAndTheirShotsFlyAndVanish)
{
    Image quiet = game->capture();
    ASSERT_EQ(0, player1_shots(quiet));
    ASSERT_EQ(0, player2_shots(quiet));

    game->key_down("Control_L");
    game->key_down(RIGHT_CTRL);
    Image firing;
    EXPECT_TRUE(wait_until(
        [&] {
            firing = game->capture();
            return player1_shots(firing) >= 2 && player2_shots(firing) >= 1;
        },
        WAIT_MS));
    keep(firing, "firing");
    game->key_up(RIGHT_CTRL);
    game->key_up("Control_L");

    // Own shots never harm their ship; every shot ends by its age.
    Image after;
    EXPECT_TRUE(wait_until(
        [&] {
            after = game->capture();
            return player1_shots(after) == 0 && player2_shots(after) == 0;
        },
        WAIT_MS));
    EXPECT_TRUE(shows_turned_picture(after, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING));
    EXPECT_TRUE(shows_turned_picture(after, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING));
    EXPECT_TRUE(player1_kills(after, 0));
    EXPECT_TRUE(player2_kills(after, 0));
}

// Player 2 turns toward the right and drifts slowly down and across
// Player 1's line of fire, well away from Player 1's ship.
TEST_F(PlayTest, ShotShipExplodesScoresForTheOtherAndSpaceBringsItBack)
{
    Image start = game->capture();
    ASSERT_TRUE(player1_kills(start, 0));
    ASSERT_FALSE(player1_kills(start, 1));
    ASSERT_TRUE(player2_kills(start, 0));
    ASSERT_TRUE(shows_player2_bar(start));
    ASSERT_FALSE(shows_respawn_prompt(start));
    const int backdrop_glow = explosion_pixels(start);

    game->hold("f", 180);
    game->hold("t", 80);
    game->key_down(RIGHT_CTRL);
    Image scored, exploding;
    bool saw_explosion = false;
    EXPECT_TRUE(wait_until(
        [&] {
            Image now = game->capture();
            if (!saw_explosion && explosion_pixels(now) > backdrop_glow + 50) {
                saw_explosion = true;
                exploding = now;
            }
            if (!player1_kills(now, 1))
                return false;
            scored = now;
            return saw_explosion;
        },
        DUEL_MS));
    game->key_up(RIGHT_CTRL);
    keep(exploding, "exploding");
    keep(scored, "scored");
    EXPECT_TRUE(saw_explosion);
    ASSERT_EQ(640, scored.w);
    EXPECT_TRUE(player2_kills(scored, 0));
    EXPECT_FALSE(shows_player2_bar(scored));
    EXPECT_TRUE(shows_respawn_prompt(scored));

    // Shots still in flight could hit the new ship wherever it appears.
    EXPECT_TRUE(wait_until([&] { return player1_shots(game->capture()) == 0; }, WAIT_MS));
    game->key_down("space");
    Image back;
    EXPECT_TRUE(wait_until(
        [&] {
            back = game->capture();
            return shows_player2_bar(back) && !shows_respawn_prompt(back);
        },
        WAIT_MS));
    game->key_up("space");
    keep(back, "back");
    EXPECT_TRUE(player1_kills(back, 1));
    EXPECT_TRUE(player2_kills(back, 0));
}

} // namespace
} // namespace e2e
