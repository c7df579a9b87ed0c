// The computer pilot in the real program: it scores against an idle
// player, shows its level in the status, takes a ship over on F1 and
// gives it back, and plays itself.
#include <filesystem>

#include "data/resources.h"
#include "harness.h"
#include "scene.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 10000;
const int PLAY_MS = 60000;
// Kills both ways: the level 2 pair scores about 8 a minute one way and 6
// the other (`krel_arena --seed 5 level2 level2`), but a loaded machine
// updates the ships far less often than the clock allows.
const int DEMO_MS = 300000;
const int PLAYER1_COLOUR = 163, PLAYER2_COLOUR = 250;

class ComputerTest : public KrelTest {
  protected:
    void start(const std::vector<std::string> &args)
    {
        start_x();
        GameOptions options;
        options.args = args;
        launch(options);
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
    }

    void TearDown() override
    {
        if (!game)
            return;
        game->key_down("Escape");
        EXPECT_TRUE(game->wait_exit(WAIT_MS));
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ("", game->err());
    }

    // Presses F12 and reads the picture the game writes; empty when none
    // came.
    Image screenshot()
    {
        std::string name = work_dir + "/krel" + std::to_string(shots_taken) + ".bmp";
        game->key_down("F12");
        game->key_up("F12");
        Bmp8 bmp;
        bool written = wait_until(
            [&] { return std::filesystem::exists(name) && load_bmp8(name, &bmp); }, WAIT_MS);
        if (!written)
            return Image();
        shots_taken++;
        return bmp.to_image();
    }

    // The kills a status block shows, -1 when it shows none up to 99.
    static int kills_shown(const Image &image, int player)
    {
        for (int k = 0; k < 100; k++)
            if (player == 0 ? player1_kills(image, k) : player2_kills(image, k))
                return k;
        return -1;
    }

    // Takes pictures until both players' kills reach the least given,
    // or the time is up; the last kills read are left in kills. Every
    // frame that F12 is held writes a picture, which holds the game back,
    // so the pictures are a few seconds apart.
    bool kills_reach(int least1, int least2, int timeout_ms, int kills[2])
    {
        return wait_until(
            [&] {
                Image shot = screenshot();
                if (shot.w == 0)
                    return false;
                kills[0] = kills_shown(shot, 0);
                kills[1] = kills_shown(shot, 1);
                return kills[0] >= least1 && kills[1] >= least2;
            },
            timeout_ms, 3000);
    }

    int shots_taken = 0;
};

bool shows_player1_name(const Image &image, const std::string &name)
{
    return shows_text(image, name, 540, 0, PLAYER1_COLOUR);
}

bool shows_player2_name(const Image &image, const std::string &name)
{
    return shows_text(image, name, 0, 452, PLAYER2_COLOUR);
}

TEST_F(ComputerTest, ScoresAgainstAnIdlePlayerAndShowsItsLevel)
{
    start({"--computer", "2", "--seed", "11"});
    Image first = game->capture();
    EXPECT_TRUE(shows_player2_name(first, "Computer 3"));
    EXPECT_TRUE(shows_player1_name(first, "Player 1"));

    int kills[2] = {-1, -1};
    EXPECT_TRUE(kills_reach(0, 2, PLAY_MS, kills)) << "kills " << kills[0] << " : " << kills[1];
    EXPECT_EQ(0, kills[0]) << "the idle player scored";
}

// F1 takes Player 1's ship over at once: the name changes and the ship
// leaves its starting place; F1 again gives it back.
TEST_F(ComputerTest, F1HandsPlayer1ToTheComputerAndBack)
{
    start({});
    ASSERT_TRUE(shows_player1_name(game->capture(), "Player 1"));
    ASSERT_TRUE(shows_turned_picture(game->capture(), SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING));

    game->hold("F1", 50);
    EXPECT_TRUE(
        wait_until([&] { return shows_player1_name(game->capture(), "Computer 3"); }, WAIT_MS));
    EXPECT_TRUE(wait_until(
        [&] {
            return !shows_turned_picture(game->capture(), SHIP1_PIC, SHIP1_X, SHIP1_Y,
                                         SHIP1_HEADING);
        },
        WAIT_MS))
        << "the computer did not fly the ship";
    EXPECT_TRUE(shows_player2_name(game->capture(), "Player 2"));

    game->hold("F1", 50);
    EXPECT_TRUE(
        wait_until([&] { return shows_player1_name(game->capture(), "Player 1"); }, WAIT_MS));
}

TEST_F(ComputerTest, PlaysItselfWhenItFliesBothShips)
{
    // Level 2 on both sides: the even match that scores fastest both ways.
    start({"--computer", "1:2", "--computer", "2:2", "--seed", "5"});
    Image first = game->capture();
    EXPECT_TRUE(shows_player1_name(first, "Computer 2"));
    EXPECT_TRUE(shows_player2_name(first, "Computer 2"));

    int kills[2] = {-1, -1};
    EXPECT_TRUE(kills_reach(1, 1, DEMO_MS, kills)) << "kills " << kills[0] << " : " << kills[1];
}

} // namespace
} // namespace e2e
