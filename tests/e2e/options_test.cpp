// The real program's command line: answers that open no window, a seed
// that makes runs repeat, and a resource file named on the command line.
#include <filesystem>

#include "harness.h"

// After gtest, whose names Xlib's macros would change.
#include <X11/Xlib.h>

namespace e2e {
namespace {

const int START_MS = 20000;
const int EXIT_MS = 10000;

// Adds two helpers to the harness's fixture; both work through launch, so a test can run several
// games one after another as long as each has ended first.
class OptionsTest : public KrelTest {
  protected:
    // Sets nothing but the arguments. Tests that need other launch options, such as no display or
    // a full screen, fill in GameOptions themselves and call launch.
    Game &launch_with(const std::vector<std::string> &args)
    {
        GameOptions options;
        options.args = args;
        return launch(options);
    }

    // Esc stays down until the process has ended, so a game slow to read its keys still sees it. A
    // failed ASSERT here returns from quit only, and the calling test runs on.
    void quit(Game &game)
    {
        game.key_down("Escape");
        ASSERT_TRUE(game.wait_exit(EXIT_MS)) << "Esc did not end the game";
        game.key_up("Escape");
        EXPECT_EQ(0, game.exit_code());
    }
};

TEST_F(OptionsTest, HelpVersionAndBadOptionsAnswerWithoutStarting)
{
    // For status 0 only the start of standard output has to match, while err is compared whole in
    // every case. Status 2 marks a command line that was refused.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_start; // what standard output begins with
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "Usage: krel [OPTION]...\n", ""},
        {{"--version"}, 0, "krel ", ""},
        {{"--scale", "0"},
         2,
         "",
         "krel: --scale wants a whole number from 1 to 8 or auto, not '0'\n"
         "Try 'krel --help'.\n"},
        {{"--scale", "9"},
         2,
         "",
         "krel: --scale wants a whole number from 1 to 8 or auto, not '9'\n"
         "Try 'krel --help'.\n"},
        {{"--scale", "x"},
         2,
         "",
         "krel: --scale wants a whole number from 1 to 8 or auto, not 'x'\n"
         "Try 'krel --help'.\n"},
        {{"--seed", "-1"},
         2,
         "",
         "krel: --seed wants a whole number from 0 to 4294967295, not '-1'\n"
         "Try 'krel --help'.\n"},
        {{"--seed", "99999999999"},
         2,
         "",
         "krel: --seed wants a whole number from 0 to 4294967295, not '99999999999'\n"
         "Try 'krel --help'.\n"},
        {{"--pad", "3=0"},
         2,
         "",
         "krel: --pad wants PLAYER=PAD, PLAYER 1 or 2 and PAD a number from 0 to 7 or none, "
         "not '3=0'\nTry 'krel --help'.\n"},
        {{"--computer", "3"},
         2,
         "",
         "krel: --computer wants P or P:L, P 1 or 2 and L a level from 1 to 5, not '3'\n"
         "Try 'krel --help'.\n"},
        {{"--computer", "2:9"},
         2,
         "",
         "krel: --computer wants P or P:L, P 1 or 2 and L a level from 1 to 5, not '2:9'\n"
         "Try 'krel --help'.\n"},
        {{"--bogus"}, 2, "", "krel: unrecognized option '--bogus'\nTry 'krel --help'.\n"},
        {{"-wf"},
         2,
         "",
         "krel: --window and --fullscreen cannot go together\nTry 'krel --help'.\n"},
    };
    // No X server: anything that tried to open a window would fail with
    // status 1 and the video error instead.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        GameOptions options;
        options.args = c.args;
        options.with_display = false;
        Game &game = launch(options);
        ASSERT_TRUE(game.wait_exit(EXIT_MS));
        // Checked apart from the exit code, so that a crash shows up as a signal and not just as a
        // wrong status.
        EXPECT_EQ(0, game.signal());
        EXPECT_EQ(c.status, game.exit_code());
        if (c.status == 0) {
            // Cuts the output to the length of the expected start: for --version just the five
            // characters "krel " are compared, so a new version number does not break the test.
            EXPECT_EQ(c.out_start, game.out().substr(0, c.out_start.size()));
        } else {
            EXPECT_EQ("", game.out());
        }
        EXPECT_EQ(c.err, game.err());
    }
}

TEST_F(OptionsTest, SameSeedSameBackdropOtherSeedAnother)
{
    start_x();
    // The lambda returns a value, which gtest's ASSERT macros do not allow, so a failed start is
    // only an EXPECT and the size check below stops the test if no picture came.
    auto backdrop = [&](const std::string &seed) {
        Game &game = launch_with({"--seed", seed});
        EXPECT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        Image image = game.capture();
        keep(image, "seed-" + seed);
        quit(game);
        return image.pixels;
    };
    // 4000000000 is above 2147483647, the largest signed 32-bit number, yet within the 4294967295
    // that --seed accepts, so the upper half of the range is tried as well.
    std::vector<uint32_t> first = backdrop("4000000000");
    // Without this, two failed captures, both empty, would compare as equal and pass for a
    // repeated backdrop.
    ASSERT_EQ(640u * 480u, first.size());
    EXPECT_TRUE(first == backdrop("4000000000"));
    EXPECT_FALSE(first == backdrop("17"));
}

TEST_F(OptionsTest, DataFileElsewhere)
{
    // The file is moved, not copied, so the game cannot pass by finding krel.dat in its usual
    // place. The space in the new name checks that the path survives as one argument.
    std::string elsewhere = root.make_dir("elsewhere") + "/other name.dat";
    std::filesystem::rename(game_dir + "/krel.dat", elsewhere);
    start_x();
    {
        SCOPED_TRACE("a good file");
        Game &game = launch_with({"--data", elsewhere});
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        quit(game);
        EXPECT_EQ("", game.out());
        EXPECT_EQ("", game.err());
    }
    const struct {
        const char *name;
        std::string path;
    } bad[] = {
        {"missing", root.path() + "/nowhere.dat"},
        {"not a resource file", root.path() + "/junk.dat"},
        {"a directory", root.path()},
    };
    write_file(root.path() + "/junk.dat", "this is not a datafile at all");
    // Sound that cannot start would say so before the window opens; the
    // file is refused before that.
    write_file(home_dir + "/.asoundrc", "pcm.!default { type hw card 97 }\n"
                                        "ctl.!default { type hw card 97 }\n");
    add_allegro_config("[sound]\ndigi_card = ALSA\n");
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        Game &game = launch_with({"--data", c.path});
        ASSERT_TRUE(game.wait_exit(START_MS));
        EXPECT_EQ(0, game.signal()) << "crashed";
        EXPECT_EQ(1, game.exit_code());
        // Compared whole, so any further line on standard output fails the test. The reason on
        // standard error differs from case to case and only has to be there.
        EXPECT_EQ("Could not open " + c.path + "\n", game.out());
        EXPECT_NE("", game.err()) << "no reason given";
    }
}

// On a desktop too small for what is asked: a window or a screen at a
// smaller scale, with a line that says so, and full screen refused.
TEST_F(OptionsTest, ScaleIsCappedAtTheDesktopAndTooSmallAFullScreenRefused)
{
    // The 640x480 picture fits 800x600 once; scale 2 would already need 1280x960, so a request for
    // 8 comes down to 1.
    start_x(800, 600);
    for (const char *screen : {"--window", ""}) {
        SCOPED_TRACE(*screen ? screen : "the library's choice");
        std::vector<std::string> args = {"--scale", "8"};
        if (*screen)
            args.push_back(screen);
        Game &game = launch_with(args);
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        EXPECT_EQ(640, game.capture().w);
        quit(game);
        // Read after quit, when the process has ended, so this is all it wrote: the one line and
        // nothing more.
        EXPECT_EQ("krel: --scale 8 does not fit the 800x600 desktop; scale 1 instead\n",
                  game.err());
    }

    // Smaller than 640x480 both ways, so not even scale 1 fits.
    start_x(600, 400);
    GameOptions options;
    options.args = {"--fullscreen"};
    options.full_screen = true;
    Game &game = launch(options);
    ASSERT_TRUE(game.wait_exit(START_MS));
    EXPECT_EQ(0, game.signal()) << "crashed";
    EXPECT_EQ(1, game.exit_code());
    EXPECT_EQ("krel: --fullscreen needs a desktop of at least 640x480, and this one is 600x400; "
              "try --window\n",
              game.err());
}

// Another program's window, which takes the keyboard's focus.
class OtherWindow {
  public:
    // Opens its own connection to the server. If that fails, x_ stays null and no window is made,
    // so callers must check ok() before take_focus, which uses x_ unchecked.
    explicit OtherWindow(const std::string &display) : x_(XOpenDisplay(display.c_str()))
    {
        if (!x_)
            return;
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(x_, window_);
        // Xlib buffers requests; XSync sends them and waits until the server has handled them, so
        // the window is not left unmapped in the buffer when the constructor returns.
        XSync(x_, False);
    }
    ~OtherWindow()
    {
        if (x_)
            XCloseDisplay(x_);
    }
    bool ok() const
    {
        return x_ != nullptr;
    }
    void take_focus()
    {
        // The server answers BadMatch if the window is not viewable, which is why the constructor
        // maps it first.
        XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
        XSync(x_, False);
    }

  private:
    Display *x_;
    Window window_ = 0;
};

// With --window, a local game pauses when its window loses the focus, and
// a key goes on once it has it back; without options it plays on.
TEST_F(OptionsTest, LeavingTheWindowPausesAGameInAWindow)
{
    start_x();
    // Needs the display that start_x brings up. It serves both rounds and closes its connection
    // when the test body ends, before the fixture is torn down.
    OtherWindow other(x->display());
    ASSERT_TRUE(other.ok());
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "--window" : "no options");
        Game &game =
            launch_with(window ? std::vector<std::string>{"--window"} : std::vector<std::string>{});
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        auto paused = [&] { return shows_pause_picture(game.capture()); };
        // Rules out a pause that was there from the start, which would satisfy the wait further
        // down without any loss of focus.
        ASSERT_FALSE(paused());
        other.take_focus();
        if (!window) {
            // Expects the wait to run out: a pause at any look within the 1000 ms fails the test.
            EXPECT_FALSE(wait_until(paused, 1000)) << "paused without --window";
            // Gives the game the focus again, so that the Esc in quit goes to it and not to the
            // other window.
            ASSERT_TRUE(game.wait_for_window(START_MS));
            quit(game);
            continue;
        }
        ASSERT_TRUE(wait_until(paused, EXIT_MS)) << "no pause when the focus left";
        ASSERT_TRUE(game.wait_for_window(START_MS)); // the focus back
        EXPECT_FALSE(wait_until([&] { return !paused(); }, 500)) << "went on by itself";
        game.key_down("a");
        game.key_up("a");
        EXPECT_TRUE(wait_until([&] { return !paused(); }, EXIT_MS)) << "the key did not go on";
        quit(game);
        EXPECT_EQ("", game.err());
    }
}

} // namespace
} // namespace e2e
