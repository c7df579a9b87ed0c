// Play with gamepads: the real driver reads the kernel's event records
// from the stand-in for the joystick devices, and the ships answer.
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "data/resources.h"
#include "fake_pad.h"
#include "harness.h"
#include "scene.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const int START_MS = 20000;
const int WAIT_MS = 10000;
const int FULL = 32767;
const char *const RIGHT_CTRL = "105";

class PadPlayTest : public KrelTest {
  protected:
    // Pads 0 to pad_count - 1 plugged in; those numbered in `later` are
    // plugged in during play with plug_in.
    void start(int pad_count, const std::vector<std::string> &args = {},
               const std::vector<int> &later = {})
    {
        start_x();
        std::vector<const FakePad *> connected;
        for (int n = 0; n < pad_count; n++) {
            pads.push_back(std::make_unique<FakePad>(root.path(), n));
            ASSERT_TRUE(pads.back()->ok());
            connected.push_back(pads.back().get());
        }
        GameOptions options;
        options.env = fake_pad_env(connected, root.path(), later);
        options.args = args;
        launch(options);
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
    }

    void quit(const std::string &want_err = "")
    {
        game->key_down("Escape");
        ASSERT_TRUE(game->wait_exit(WAIT_MS));
        game->key_up("Escape");
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ(want_err, game->err());
    }

    FakePad &pad(int n)
    {
        return *pads[n];
    }

    FakePad &plug_in(int n)
    {
        pads.push_back(std::make_unique<FakePad>(root.path(), n));
        EXPECT_TRUE(pads.back()->ok());
        return *pads.back();
    }

    // A press long enough for the game to see it, then the stick back at
    // its centre; the picture taken after shows what it did.
    void tap(int n, int axis, int value)
    {
        pad(n).axis(axis, value);
        quick_thumb();
        pad(n).axis(axis, 0);
    }

    // The shortest press or release a player makes, some frames long.
    static void quick_thumb()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::set<std::string> screenshots() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(work_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The screen as F12 saves it. The files that the held key goes on
    // writing are waited out, so the next picture is a fresh one.
    Image f12_picture()
    {
        std::string name = "krel" + std::to_string(screenshots().size()) + ".bmp";
        game->key_down("F12");
        bool written = wait_until([&] { return screenshots().count(name) > 0; }, WAIT_MS);
        game->key_up("F12");
        std::set<std::string> names = screenshots();
        wait_until(
            [&] {
                std::set<std::string> now = screenshots();
                bool settled = now == names && !now.empty() && now.begin()->compare(0, 1, ".") != 0;
                names = now;
                return settled;
            },
            WAIT_MS, 150);
        Bmp8 bmp;
        if (!written || !load_bmp8(work_dir + "/" + name, &bmp))
            return Image();
        return bmp.to_image();
    }

    // The headings that a ship can have, stepping by `step` from where it
    // started, at which it shows at (x, y).
    static std::vector<int> headings(const Image &image, int entry, int x, int y, int start,
                                     int step)
    {
        std::vector<int> found;
        if (image.w == 0)
            return found;
        for (int h = start % step; h < 256; h += step)
            if (shows_turned_picture(image, entry, x, y, h))
                found.push_back(h);
        return found;
    }

    static std::vector<int> ship1_headings(const Image &image)
    {
        return headings(image, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING, 4);
    }

    static std::vector<int> ship2_headings(const Image &image)
    {
        return headings(image, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING, 2);
    }

    // Taps pad n along axis until Player 1's ship, still in its place,
    // heads exactly at target; left lowers the heading.
    void turn_player1_to(int n, int axis, int target)
    {
        for (int taps = 0; taps < 80; taps++) {
            std::vector<int> now = ship1_headings(f12_picture());
            ASSERT_EQ(1u, now.size()) << "Player 1's ship is not in its place, or unclear";
            if (now[0] == target)
                return;
            tap(n, axis, now[0] > target ? -FULL : FULL);
        }
        FAIL() << "the ship never reached heading " << target;
    }

    // Holds the fire button of the given pads until a capture shows what
    // is wanted, which it returns; empty when it never did.
    Image fire_until(std::initializer_list<int> on, const std::function<bool(const Image &)> &want)
    {
        for (int n : on)
            pad(n).button(PAD_FIRE, true);
        Image firing;
        bool shown = wait_until(
            [&] {
                firing = game->capture();
                return want(firing);
            },
            WAIT_MS);
        for (int n : on)
            pad(n).button(PAD_FIRE, false);
        if (!shown)
            return Image();
        keep(firing, "firing");
        return firing;
    }

    static bool player1_fires(const Image &image)
    {
        return player1_shots(image) >= 2;
    }

    bool paused()
    {
        int w, h;
        picture_size(PAUSE_PIC, &w, &h);
        return shows_rle_sprite(game->capture(), PAUSE_PIC, (640 - w) / 2, (480 - h) / 2);
    }

    std::vector<std::unique_ptr<FakePad>> pads;
};

// A stick resting a little off centre turns nothing; pushed left it turns
// Player 1's ship left, by a step or two for a short push, and not
// Player 2's.
TEST_F(PadPlayTest, StickLeftTurnsPlayer1sShip)
{
    start(1);
    ASSERT_EQ(std::vector<int>{SHIP1_HEADING}, ship1_headings(f12_picture()));
    std::vector<int> turned;
    for (int taps = 0; taps < 20; taps++) {
        tap(0, PAD_LEFT_X, -FULL);
        Image picture = f12_picture();
        turned = ship1_headings(picture);
        if (turned != std::vector<int>{SHIP1_HEADING}) {
            keep(picture, "turned");
            EXPECT_EQ(std::vector<int>{SHIP2_HEADING}, ship2_headings(picture));
            break;
        }
    }
    ASSERT_EQ(1u, turned.size());
    EXPECT_GE(turned[0], SHIP1_HEADING - 12);
    EXPECT_LT(turned[0], SHIP1_HEADING);
    quit();
}

// Heading 192 points up the screen: pushed up, the ship leaves its place
// along its column, still heading the same way.
TEST_F(PadPlayTest, StickUpThrustsPlayer1sShip)
{
    start(1);
    pad(0).axis(PAD_LEFT_Y, -FULL);
    Image moved;
    EXPECT_TRUE(wait_until(
        [&] {
            moved = f12_picture();
            return moved.w > 0 &&
                   !shows_turned_picture(moved, SHIP1_THRUST_PIC, SHIP1_X, SHIP1_Y,
                                         SHIP1_HEADING) &&
                   count_shown(moved, {SHIP1_PIC, SHIP1_THRUST_PIC}, SHIP1_HEADING, SHIP1_X,
                               SHIP1_X, 20, SHIP1_Y - 5) > 0;
        },
        WAIT_MS, 0));
    pad(0).axis(PAD_LEFT_Y, 0);
    keep(moved, "moved");
    quit();
}

TEST_F(PadPlayTest, FirstButtonFires)
{
    start(1);
    ASSERT_EQ(0, player1_shots(game->capture()));
    Image firing = fire_until({0}, player1_fires);
    ASSERT_EQ(640, firing.w) << "no shots";
    EXPECT_EQ(0, player2_shots(firing));
    EXPECT_TRUE(wait_until([&] { return player1_shots(game->capture()) == 0; }, WAIT_MS))
        << "still firing after the button came up";
    quit();
}

// Turned along the row both ships start on, Player 1 flies into Player 2
// and is lost; the second button brings it back as Space does.
TEST_F(PadPlayTest, RammingLosesTheShipAndTheSecondButtonBringsItBack)
{
    start(1);
    turn_player1_to(0, PAD_DPAD_X, 128);
    if (HasFatalFailure())
        return;
    pad(0).axis(PAD_DPAD_Y, -FULL);
    Image lost;
    EXPECT_TRUE(wait_until(
        [&] {
            lost = game->capture();
            return shows_respawn_prompt(lost);
        },
        WAIT_MS));
    pad(0).axis(PAD_DPAD_Y, 0);
    keep(lost, "lost");
    EXPECT_TRUE(player2_kills(lost, 1));

    pad(0).button(PAD_RESPAWN, true);
    Image back;
    EXPECT_TRUE(wait_until(
        [&] {
            back = game->capture();
            return !shows_respawn_prompt(back);
        },
        WAIT_MS));
    pad(0).button(PAD_RESPAWN, false);
    keep(back, "back");
    quit();
}

// Start pauses; a key goes on, and so does Start pressed anew. Start held
// through the pause does not pause again.
TEST_F(PadPlayTest, StartPausesAndAKeyOrStartGoesOn)
{
    start(1);
    ASSERT_FALSE(paused());
    pad(0).button(PAD_START, true);
    ASSERT_TRUE(wait_until([&] { return paused(); }, WAIT_MS)) << "no pause picture";
    EXPECT_FALSE(wait_until([&] { return !paused(); }, 1000)) << "Start held went on";
    pad(0).button(PAD_START, false);
    EXPECT_FALSE(wait_until([&] { return !paused(); }, 1000)) << "Start released went on";

    game->key_down("a");
    EXPECT_TRUE(wait_until([&] { return !paused(); }, WAIT_MS)) << "the key did not go on";
    game->key_up("a");

    pad(0).button(PAD_START, true);
    ASSERT_TRUE(wait_until([&] { return paused(); }, WAIT_MS)) << "no second pause";
    pad(0).button(PAD_START, false);
    quick_thumb();
    pad(0).button(PAD_START, true);
    EXPECT_TRUE(wait_until([&] { return !paused(); }, WAIT_MS)) << "Start did not go on";
    EXPECT_FALSE(wait_until([&] { return paused(); }, 1000)) << "Start held paused again";
    pad(0).button(PAD_START, false);
    quit();
}

// The keyboard's fire and the pad's turn, held at the same time.
TEST_F(PadPlayTest, KeysWorkBesideThePad)
{
    start(1);
    game->key_down(RIGHT_CTRL);
    EXPECT_TRUE(wait_until([&] { return player1_fires(game->capture()); }, WAIT_MS))
        << "the keyboard's fire is lost";
    std::vector<int> turned;
    for (int taps = 0; taps < 20 && turned.size() <= 1; taps++) {
        tap(0, PAD_LEFT_X, -FULL);
        turned = ship1_headings(f12_picture());
        if (turned == std::vector<int>{SHIP1_HEADING})
            turned.clear();
    }
    game->key_up(RIGHT_CTRL);
    ASSERT_EQ(1u, turned.size()) << "the pad's turn is lost";
    EXPECT_LT(turned[0], SHIP1_HEADING);
    quit();
}

// Pad 0 flies Player 1 and pad 1 Player 2: both fire and both turn.
TEST_F(PadPlayTest, TwoPadsFlyBothShipsAtOnce)
{
    start(2);
    EXPECT_EQ(640, fire_until({0, 1},
                              [](const Image &image) {
                                  return player1_fires(image) && player2_shots(image) >= 1;
                              })
                       .w)
        << "not both firing";
    ASSERT_TRUE(wait_until(
        [&] { return player1_shots(game->capture()) + player2_shots(game->capture()) == 0; },
        WAIT_MS));

    pad(0).axis(PAD_LEFT_X, FULL);
    pad(1).axis(PAD_LEFT_X, FULL);
    Image turned;
    EXPECT_TRUE(wait_until(
        [&] {
            turned = f12_picture();
            return ship1_headings(turned) != std::vector<int>{SHIP1_HEADING} &&
                   ship2_headings(turned) != std::vector<int>{SHIP2_HEADING};
        },
        WAIT_MS, 0));
    pad(0).axis(PAD_LEFT_X, 0);
    pad(1).axis(PAD_LEFT_X, 0);
    keep(turned, "turned");
    quit();
}

// With Player 1 given no pad, the only pad goes to Player 2.
TEST_F(PadPlayTest, PadNoneLeavesThePadOutForThatPlayer)
{
    start(1, {"--pad", "1=none"});
    Image firing = fire_until({0}, [](const Image &image) { return player2_shots(image) >= 1; });
    ASSERT_EQ(640, firing.w) << "the pad did not go to Player 2";
    EXPECT_EQ(0, player1_shots(firing));
    quit();
}

// A pad named on the command line that is not there: one line on
// standard error, and play goes on with the pads that are.
TEST_F(PadPlayTest, MissingNamedPadIsAWarningAndPlayGoesOn)
{
    start(1, {"--pad", "2=1"});
    EXPECT_EQ(640, fire_until({0}, player1_fires).w) << "pad 0 does not fly Player 1";
    quit("krel: warning: pad 1 for Player 2 is not connected; Player 2 plays without a pad\n");
}

// Pulled out with fire held, the pad lets go: the shots stop, and a line
// says whose pad it was.
TEST_F(PadPlayTest, APadPulledOutMidPressLetsGo)
{
    start(1);
    pad(0).button(PAD_FIRE, true);
    ASSERT_TRUE(wait_until([&] { return player1_fires(game->capture()); }, WAIT_MS));
    pad(0).unplug();
    EXPECT_TRUE(wait_until([&] { return player1_shots(game->capture()) == 0; }, WAIT_MS))
        << "fires on after the pad went away";
    game->key_down(RIGHT_CTRL);
    EXPECT_TRUE(wait_until([&] { return player1_fires(game->capture()); }, WAIT_MS))
        << "the keyboard no longer fires";
    game->key_up(RIGHT_CTRL);
    quit("krel: warning: pad 0 of Player 1 is gone; Player 1 plays without a pad\n");
}

// Player 2 has no pad until a second one is plugged in during play.
TEST_F(PadPlayTest, APadPluggedInDuringPlayGoesToThePlayerWithout)
{
    start(1, {}, {1});
    FakePad &late = plug_in(1);
    late.button(PAD_FIRE, true);
    EXPECT_TRUE(wait_until([&] { return player2_shots(game->capture()) >= 1; }, WAIT_MS))
        << "the late pad does not fly Player 2";
    late.button(PAD_FIRE, false);
    quit("krel: pad 1 is connected; Player 2 flies with it\n");
}

// A run with a pad played leaves no configuration file behind, and the
// one in HOME as it was.
TEST_F(PadPlayTest, NoConfigurationFileAppears)
{
    std::string config_before = read_file(home_dir + "/.allegrorc");
    start(1);
    EXPECT_EQ(640, fire_until({0}, player1_fires).w) << "no shots";
    quit();
    std::set<std::string> home, work;
    for (const auto &entry : fs::directory_iterator(home_dir))
        home.insert(entry.path().filename().string());
    for (const auto &entry : fs::directory_iterator(work_dir))
        work.insert(entry.path().filename().string());
    EXPECT_EQ(std::set<std::string>{".allegrorc"}, home);
    EXPECT_EQ(std::set<std::string>{}, work);
    EXPECT_EQ(config_before, read_file(home_dir + "/.allegrorc"));
    EXPECT_FALSE(fs::exists(game_dir + "/allegro.cfg"));
}

} // namespace
} // namespace e2e
