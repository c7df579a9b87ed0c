// Play driven by keys alone: both players fire, a ship that is shot
// explodes and scores for the other player, and Space brings it back.
#include <allegro.h>

#include "data/resources.h"
#include "harness.h"
#include "scene.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 10000;
const int DUEL_MS = 75000;
const char *const RIGHT_CTRL = "105";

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
