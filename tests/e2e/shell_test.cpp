// The real program's start-up, shut-down, quit key, resource file and
// messages.
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <termios.h>

#include <allegro.h>
#include <loadpng.h>

#include "data/resources.h"
#include "harness.h"

// After gtest, whose names Xlib's macros would change.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

const int START_MS = 20000;
const int EXIT_MS = 10000;

class ShellTest : public KrelTest {
  protected:
    // Esc ends a running game with status 0 and nothing printed but out.
    void quit_cleanly(Game &game, const std::string &out = "")
    {
        game.key_down("Escape");
        ASSERT_TRUE(game.wait_exit(EXIT_MS)) << "Esc did not end the game";
        game.key_up("Escape");
        EXPECT_EQ(0, game.signal());
        EXPECT_EQ(0, game.exit_code());
        EXPECT_EQ(out, game.out());
        EXPECT_EQ("", game.err());
    }

    void ends_as_esc_does(int signal_number);
};

// On this machine there is no sound card, so this also shows that neither
// ALSA nor the library prints anything in a normal run.
TEST_F(ShellTest, RunsFramesUntilEscAndPrintsNothing)
{
    start_x();
    Game &game = launch();
    ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();

    // Frames go on: Player 1 turning shows on the screen.
    auto heading_up = [&] {
        return shows_turned_picture(game.capture(), SHIP1_PIC, 480, 240, 192);
    };
    EXPECT_TRUE(heading_up());
    game.key_down("Left");
    EXPECT_TRUE(wait_until([&] { return !heading_up(); }, 5000));
    game.key_up("Left");
    quit_cleanly(game);
}

// Sound that cannot start, whatever the machine has: the library is told
// to use ALSA, whose default device leads nowhere.
TEST_F(ShellTest, WithoutSoundWarnsAndPlaysOnSilently)
{
    write_file(home_dir + "/.asoundrc", "pcm.!default { type hw card 97 }\n"
                                        "ctl.!default { type hw card 97 }\n");
    add_allegro_config("[sound]\ndigi_card = ALSA\n");
    const std::string warning = "Warning, you have no sound... Press a key\n";
    start_x();

    {
        SCOPED_TRACE("nobody to press a key");
        Game &game = launch();
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        quit_cleanly(game, warning);
    }
    {
        SCOPED_TRACE("on a terminal");
        GameOptions options;
        options.terminal_stdin = true;
        Game &game = launch(options);
        ASSERT_TRUE(wait_until([&] { return game.out() == warning; }, START_MS)) << game.out();
        EXPECT_FALSE(game.wait_for_window(1000)) << "did not wait for Enter";
        game.type("\n");
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        quit_cleanly(game, warning);
    }
}

// A datafile that is well formed but holds 27 plain data objects where
// the game expects samples, a palette and pictures.
std::string wrong_layout()
{
    auto put32 = [](std::string *out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out->push_back(static_cast<char>((v >> shift) & 255));
    };
    std::string file;
    put32(&file, 0x736C682E); // uncompressed ("slh.")
    put32(&file, 0x414C4C2E); // "ALL."
    put32(&file, 27);
    for (int i = 0; i < 27; i++) {
        put32(&file, 0x44415441); // "DATA"
        put32(&file, 4);
        put32(&file, 4);
        put32(&file, static_cast<uint32_t>(i));
    }
    return file;
}

TEST_F(ShellTest, RefusesAResourceFileItCannotUse)
{
    std::string good = read_file(build_data());
    std::string corrupt = good;
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; i++)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const struct {
        const char *name;
        bool present;
        std::string content;
    } cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"truncated", true, good.substr(0, good.size() / 2)},
        {"corrupt", true, corrupt},
        {"wrong layout", true, wrong_layout()},
    };

    start_x();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = game_dir + "/krel.dat";
        std::filesystem::remove(data);
        if (c.present)
            write_file(data, c.content);

        Game &game = launch();
        ASSERT_TRUE(game.wait_exit(START_MS));
        EXPECT_EQ(0, game.signal()) << "crashed";
        EXPECT_EQ(1, game.exit_code());
        EXPECT_EQ("Could not open krel.dat\n", game.out());
        std::string reason = game.err();
        if (!reason.empty()) {
            EXPECT_EQ('\n', reason.back());
            EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
        }
    }
}

TEST_F(ShellTest, WithoutADisplaySaysSoAndFails)
{
    GameOptions options;
    options.with_display = false;
    Game &game = launch(options);
    ASSERT_TRUE(game.wait_exit(START_MS));
    EXPECT_EQ(0, game.signal()) << "crashed";
    EXPECT_EQ(1, game.exit_code());
    std::string out = game.out();
    const std::string first = "Could not set video mode. Try getting UnivBe\n";
    const std::string second = "Allegro error: ";
    ASSERT_EQ(0u, out.compare(0, first.size() + second.size(), first + second)) << out;
    EXPECT_GT(out.size(), first.size() + second.size() + 1) << "no reason given";
    EXPECT_EQ(out.find('\n', first.size()), out.size() - 1) << out;
}

// argv[0] is no help in any of these: a symlink elsewhere, a bare name
// found on PATH, a bare name in a directory whose path is over 1 KB long.
TEST_F(ShellTest, FindsItsResourceFileBesideTheRealProgram)
{
    std::string links = root.make_dir("links");
    std::filesystem::create_symlink(game_dir + "/krel", links + "/krel");
    GameOptions through_symlink;
    through_symlink.program = links + "/krel";
    GameOptions from_path;
    from_path.program = game_dir + "/krel";
    from_path.argv0 = "krel";
    std::string deep_dir = "deep";
    for (int i = 0; i < 6; i++)
        deep_dir += "/" + std::string(200, 'a' + i);
    deep_dir = root.make_dir(deep_dir);
    copy_file(game_dir + "/krel", deep_dir + "/krel");
    std::filesystem::permissions(deep_dir + "/krel", std::filesystem::perms::owner_all);
    copy_file(game_dir + "/krel.dat", deep_dir + "/krel.dat");
    GameOptions deep;
    deep.program = deep_dir + "/krel";
    deep.argv0 = "krel";
    const struct {
        const char *name;
        GameOptions options;
    } cases[] = {{"symlink", through_symlink}, {"bare name", from_path}, {"long path", deep}};

    start_x();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Game &game = launch(c.options);
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        quit_cleanly(game);
    }
}

// The settings a terminal has before any program changes them.
termios fresh_terminal()
{
    termios settings{};
    int fresh = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(fresh, 0);
    EXPECT_EQ(0, tcgetattr(fresh, &settings));
    close(fresh);
    return settings;
}

bool same_terminal(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Started from a terminal, the game is asked to end by a signal: while it
// plays, while it is paused, and before its first frame. Each time it ends
// as Esc ends it, and leaves the terminal as it found it.
void ShellTest::ends_as_esc_does(int signal_number)
{
    const int RUNS = 20;
    termios fresh = fresh_terminal();
    start_x();
    for (int run = 0; run < RUNS; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        GameOptions options;
        options.terminal_stdin = true;
        Game &game = launch(options);
        int moment = run % 3;
        if (moment == 2) {
            ASSERT_TRUE(game.wait_for_window(START_MS)) << game.out() << game.err();
        } else {
            ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        }
        if (moment == 1) {
            game.key_down("p");
            game.key_up("p");
            ASSERT_TRUE(wait_until([&] { return shows_pause_picture(game.capture()); }, EXIT_MS));
        }
        kill(game.pid(), signal_number);
        termios left{};
        ASSERT_TRUE(game.wait_exit(EXIT_MS)) << "the signal did not end the game";
        EXPECT_EQ(0, game.signal());
        EXPECT_EQ(0, game.exit_code());
        EXPECT_EQ("", game.out());
        EXPECT_EQ("", game.err());
        ASSERT_EQ(0, tcgetattr(game.terminal(), &left));
        EXPECT_TRUE(same_terminal(fresh, left)) << "the terminal is not as it was";
    }
}

TEST_F(ShellTest, SigtermEndsTheGameAsEscDoes)
{
    ends_as_esc_does(SIGTERM);
}

TEST_F(ShellTest, SigintEndsTheGameAsEscDoes)
{
    ends_as_esc_does(SIGINT);
}

// A host whose standard output is a pipe nobody reads any more, as after
// `krel --host | head -1`: the lines it prints fail, and it hosts on.
TEST_F(ShellTest, AHostWhoseReaderWentAwayHostsOn)
{
    start_x();
    GameOptions options;
    options.wrapper = {"python3", "-c",
                       "import os, sys\n"
                       "r, w = os.pipe()\n"
                       "os.close(r)\n"
                       "os.dup2(w, 1)\n"
                       "os.execv(sys.argv[1], sys.argv[1:])\n"};
    options.args = {"--window", "--host", std::to_string(40000 + getpid() % 20000),
                    "--no-port-map"};
    Game &game = launch(options);
    ASSERT_TRUE(game.wait_for_window(START_MS)) << game.err();
    game.key_down("Escape");
    ASSERT_TRUE(game.wait_exit(EXIT_MS)) << "Esc did not end the waiting host";
    game.key_up("Escape");
    EXPECT_EQ(0, game.signal());
    EXPECT_EQ(0, game.exit_code()) << game.err();
}

// What a window manager sends when the window's close button is pressed.
void press_close_button(const std::string &display, unsigned long window)
{
    Display *x = XOpenDisplay(display.c_str());
    ASSERT_NE(nullptr, x);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XCloseDisplay(x);
}

TEST_F(ShellTest, TheCloseButtonEndsTheGameAsEscDoes)
{
    start_x();
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        Game &game = launch();
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        if (paused) {
            game.key_down("p");
            game.key_up("p");
            ASSERT_TRUE(wait_until([&] { return shows_pause_picture(game.capture()); }, EXIT_MS));
        }
        press_close_button(x->display(), game.window());
        ASSERT_TRUE(game.wait_exit(EXIT_MS)) << "the close button did not end the game";
        EXPECT_EQ(0, game.signal());
        EXPECT_EQ(0, game.exit_code());
        EXPECT_EQ("", game.out());
        EXPECT_EQ("", game.err());
    }
}

// The desktop entry's value of key, or "".
std::string desktop_entry(const std::string &key)
{
    std::string entry = read_file(KREL_SOURCE_DIR "/packaging/io.github.krel.Krel.desktop");
    size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return entry.substr(at, entry.find('\n', at) - at);
}

struct WINDOW_LOOK {
    std::string res_class;
    std::string title;
    std::vector<unsigned long> icon; // as _NET_WM_ICON holds it
};

WINDOW_LOOK look_at(const std::string &display, unsigned long window)
{
    WINDOW_LOOK look;
    Display *x = XOpenDisplay(display.c_str());
    if (!x)
        return look;
    XClassHint hint;
    if (XGetClassHint(x, window, &hint)) {
        look.res_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    char *name = nullptr;
    if (XFetchName(x, window, &name) && name) {
        look.title = name;
        XFree(name);
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        const unsigned long *values = reinterpret_cast<const unsigned long *>(data);
        look.icon.assign(values, values + count);
        XFree(data);
    }
    XCloseDisplay(x);
    return look;
}

// Its class is the one the desktop entry names, its title says what runs,
// and its icon is the desktop's, pixel for pixel.
TEST_F(ShellTest, TheWindowBelongsToTheDesktopEntry)
{
    std::string wm_class = desktop_entry("StartupWMClass");
    ASSERT_NE("", wm_class) << "the desktop entry names no StartupWMClass";
    start_x();
    for (const char *options : {"", "--window"}) {
        SCOPED_TRACE(*options ? options : "no options");
        GameOptions launched;
        if (*options)
            launched.args = {options};
        Game &game = launch(launched);
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        WINDOW_LOOK look = look_at(x->display(), game.window());
        quit_cleanly(game);
        EXPECT_EQ(wm_class, look.res_class);
        EXPECT_EQ("krel", look.title);

        game_colour(0); // the library, as the references use it
        std::string icon_path =
            build_data().substr(0, build_data().rfind('/')) + "/icons/krel-48.png";
        PALETTE pal;
        // With alpha, so that the transparent colour shows as such.
        set_color_depth(32);
        BITMAP *desktop_icon = load_png(icon_path.c_str(), pal);
        set_color_depth(8);
        ASSERT_NE(nullptr, desktop_icon) << icon_path;
        ASSERT_EQ(2u + 48 * 48, look.icon.size()) << "no 48x48 icon";
        EXPECT_EQ(48u, look.icon[0]);
        EXPECT_EQ(48u, look.icon[1]);
        // An indexed picture with a transparent colour loads with alpha.
        bool alpha = bitmap_color_depth(desktop_icon) == 32;
        int unlike = 0, opaque = 0;
        for (int y = 0; y < 48; y++)
            for (int px = 0; px < 48; px++) {
                int c = getpixel(desktop_icon, px, y);
                bool clear = alpha ? geta32(c) == 0 : c == 0;
                uint32_t want =
                    alpha
                        ? uint32_t(getr32(c)) << 16 | uint32_t(getg32(c)) << 8 | uint32_t(getb32(c))
                        : uint32_t(pal[c].r * 255 / 63) << 16 | uint32_t(pal[c].g * 255 / 63) << 8 |
                              uint32_t(pal[c].b * 255 / 63);
                // Xlib hands 32-bit items over as longs, sign and all.
                unsigned long argb = look.icon[2 + y * 48 + px] & 0xffffffffu;
                opaque += !clear;
                bool same = clear ? (argb >> 24) == 0
                                  : (argb >> 24) == 0xff &&
                                        same_colour(static_cast<uint32_t>(argb & 0xffffff), want);
                unlike += !same;
            }
        destroy_bitmap(desktop_icon);
        EXPECT_GT(opaque, 48 * 48 / 2);
        EXPECT_EQ(0, unlike) << "pixels unlike the desktop's icon";
    }
}

} // namespace
} // namespace e2e
