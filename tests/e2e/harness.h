// End-to-end harness: runs the real krel program under a private Xvfb,
// sends it keys with xdotool, captures its window and its sound, and reads
// the screenshots it writes. Each test gets its own X server and its own
// temporary directories, so tests can run in parallel.
//
// Typical use, from a test derived from KrelTest:
//
//     start_x();
//     Game &game = launch();
//     ASSERT_TRUE(game.wait_for_frames(10000));
//     game.hold("f", 100);                      // Player 2 turns left
//     EXPECT_TRUE(wait_until([&] { return !shows_turned_picture(
//         game.capture(), SHIP2_PIC, 160, 240, 64); }, 5000));
//     game.key_down("Escape");
//     ASSERT_TRUE(game.wait_exit(10000));
//     EXPECT_EQ(0, game.exit_code());
//
// Coordinates are those of the game's 640x480 screen; colours are 0xRRGGBB
// as the X server shows them. Wait for conditions with wait_until, never
// with a bare sleep.
#ifndef KREL_E2E_HARNESS_H
#define KREL_E2E_HARNESS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>

namespace e2e {

// The build's program and resource file.
std::string build_program();
std::string build_data();

// Polls condition every poll_ms until it holds or timeout_ms have passed;
// returns whether it held.
bool wait_until(const std::function<bool()> &condition, int timeout_ms, int poll_ms = 20);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
void copy_file(const std::string &from, const std::string &to);

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const
    {
        return path_;
    }
    // path/name, with the directories in name made.
    std::string make_dir(const std::string &name) const;

  private:
    std::string path_;
};

struct ToolResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
};

// Runs a helper program (xdotool, ...) with DISPLAY set to display,
// waiting at most timeout_ms for it.
ToolResult run_tool(const std::vector<std::string> &argv, const std::string &display,
                    int timeout_ms = 10000);

// A private Xvfb of the given size (24-bit); ok() is false when it could
// not start.
class XServer {
  public:
    explicit XServer(int width = 1024, int height = 768);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    bool ok() const
    {
        return !display_.empty();
    }
    const std::string &display() const
    {
        return display_;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A captured picture, pixels as 0xRRGGBB row by row.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const
    {
        return pixels[y * w + x];
    }
};

// How many pixels of the rectangle are within tolerance of colour.
int count_colour(const Image &image, int x, int y, int w, int h, uint32_t colour,
                 int tolerance = 4);
bool same_colour(uint32_t a, uint32_t b, int tolerance = 4);

// An uncompressed PNG, for looking at a capture by hand.
bool save_png(const Image &image, const std::string &path);

// An 8-bit BMP file as the game writes it.
struct Bmp8 {
    int w = 0;
    int h = 0;
    int bits = 0;
    int colours = 0;               // palette entries in the file
    std::vector<uint32_t> palette; // 0xRRGGBB
    std::vector<uint8_t> index;    // row by row, top row first
    int at(int x, int y) const
    {
        return index[y * w + x];
    }
    Image to_image() const;
};
// False when the file is missing or not an uncompressed 8-bit BMP.
bool load_bmp8(const std::string &path, Bmp8 *bmp);

// The sound that ALSA's file plugin writes: a WAV header (its sizes
// possibly not yet filled in) and 16-bit samples.
struct SoundEnergy {
    double left = 0;
    double right = 0;
};
// The stream's size so far in bytes; 0 while it does not exist.
long sound_size(const std::string &path);
// Energy per channel of the stream between two byte offsets, measured
// against the stream's silence level.
SoundEnergy sound_energy(const std::string &path, long from, long to);
// Bytes per second of the stream, from its header.
long sound_byte_rate(const std::string &path);

struct GameOptions {
    std::string program;         // what to execute; default: the copy in game_dir
    std::string argv0;           // default: program
    std::string cwd;             // default: work_dir
    bool with_display = true;    // DISPLAY set to the test's X server
    bool terminal_stdin = false; // standard input a terminal (see Game::type)
    // PATH; a program named without a slash is looked up on it, as a
    // shell does.
    std::string path = "/usr/bin:/bin";
    // Run as this user (the tests must run as root), with the test's
    // directories and the program opened to it; default: as the tests.
    std::string user;
    // Command-line arguments after argv[0].
    std::vector<std::string> args;
    // Extra NAME=VALUE entries of the game's environment.
    std::vector<std::string> env;
    // A command the program runs under, as "ip netns exec NS": the
    // program and its arguments follow it. It must exec the program in
    // its own process, so that the Game is the program's. Without one, a
    // --host game gets --no-port-map, so that no test asks this
    // machine's own router for anything.
    std::vector<std::string> wrapper;
    // The game is asked for full screen: the library then leaves its own
    // window hidden and shows the picture over the whole screen.
    bool full_screen = false;
};

// One run of the program, with its standard output and error captured.
class Game {
  public:
    Game(const std::string &program, const std::vector<std::string> &argv, const std::string &cwd,
         const std::vector<std::string> &env, const std::string &display,
         const std::string &log_dir, bool terminal_stdin, const std::string &user = "");
    ~Game();
    Game(const Game &) = delete;
    Game &operator=(const Game &) = delete;

    pid_t pid() const
    {
        return pid_;
    }
    bool running();
    bool wait_exit(int timeout_ms);
    // Valid after wait_exit: the exit status, or -1 after a signal.
    int exit_code() const
    {
        return exit_code_;
    }
    int signal() const
    {
        return signal_;
    }
    std::string out() const;
    std::string err() const;

    // Waits for the game's window (its class "krel", as the desktop entry
    // names it) and gives it the keyboard focus; false at once when the
    // game has ended.
    bool wait_for_window(int timeout_ms);
    // Waits until frames run: the window shows Player 1's status block.
    bool wait_for_frames(int timeout_ms);
    // The same for a picture enlarged scale times, its corner at (left,
    // top) of a window that has it in the middle.
    bool wait_for_frames(int timeout_ms, int scale, int left = 0, int top = 0);

    // Keys by xdotool name ("Escape", "F12", "p", "space", "Control_L",
    // "Up") or by keycode ("105", right Ctrl, which xdotool cannot name
    // without pressing left Ctrl first).
    void key_down(const std::string &key);
    void key_up(const std::string &key);
    // Down, held for ms inside one xdotool run, then up.
    void hold(const std::string &key, int ms);

    // The window's picture (640x480 unless scaled), or the whole screen
    // when the game is full screen; empty when it cannot be captured.
    Image capture();

    // Types text on the terminal that is standard input, if it is one.
    void type(const std::string &text);
    // That terminal's own side, or -1.
    int terminal() const
    {
        return terminal_;
    }
    // The game's window as wait_for_window found it, or 0.
    unsigned long window() const
    {
        return window_.empty() ? 0 : std::stoul(window_);
    }

    // Looks for the game's hidden window and captures the whole screen.
    void set_full_screen(bool full_screen)
    {
        full_screen_ = full_screen;
    }

  private:
    void xdotool(const std::vector<std::string> &args);

    pid_t pid_ = -1;
    int terminal_ = -1;
    int exit_code_ = -1;
    int signal_ = 0;
    bool full_screen_ = false;
    std::string display_;
    std::string window_;
    std::string out_path_;
    std::string err_path_;
};

// The build's resource file as the program sees it, for reference: its
// colours as the X server shows them, and its pictures.
uint32_t game_colour(int index);
// Width and height of picture entry `entry` (a bitmap or an RLE sprite).
void picture_size(int entry, int *w, int *h);
// Whether every opaque pixel of run-length sprite entry `entry`, drawn
// with its top-left corner at (x, y), shows on the image.
bool shows_rle_sprite(const Image &image, int entry, int x, int y);
// Whether the pause picture shows whole, centred as the game draws it.
bool shows_pause_picture(const Image &image);
// How many pixels differ between two captures; all when their sizes do.
int pixels_unlike(const Image &a, const Image &b);
// The game's screen once it shows the pause picture; a failed expectation,
// with the game's output, when it does not within timeout_ms.
Image wait_for_pause(Game &g, int timeout_ms);
// Whether bitmap entry `entry`, turned by heading (0..255) about the
// centre (cx, cy) as the game draws ships, shows with every opaque pixel.
// Neighbouring headings may look alike.
bool shows_turned_picture(const Image &image, int entry, int cx, int cy, int heading);

// A second machine for a network game: an X server, a HOME and a current
// directory of its own; it runs the test's copy of the program.
struct OtherMachine {
    std::string home_dir;
    std::string work_dir;
    std::unique_ptr<XServer> x;
    std::unique_ptr<Game> game;
};

// A test directory with a copy of the program and krel.dat (game_dir), a
// HOME whose .allegrorc asks for a window (home_dir) and a current
// directory (work_dir).
class KrelTest : public ::testing::Test {
  protected:
    KrelTest();

    // Starts this test's X server; fails the test when it cannot.
    void start_x(int width = 1024, int height = 768);
    Game &launch(const GameOptions &options = GameOptions());
    // Starts another machine's X server; fails the test when it cannot.
    OtherMachine &add_machine(int width = 1024, int height = 768);
    Game &launch_on(OtherMachine &machine, const GameOptions &options = GameOptions());
    // Adds lines to HOME's .allegrorc.
    void add_allegro_config(const std::string &text);
    // Points ALSA's default device of this HOME at a WAV file.
    std::string capture_sound();
    // Saves an image as <test name>-<label>.png in the directory named by
    // KREL_E2E_CAPTURES, when that is set, for looking at it by hand.
    void keep(const Image &image, const std::string &label);

    TempDir root;
    std::string game_dir;
    std::string home_dir;
    std::string work_dir;
    std::unique_ptr<XServer> x;
    std::unique_ptr<Game> game;
    std::vector<std::unique_ptr<OtherMachine>> machines;

  private:
    int launches_ = 0;
    std::unique_ptr<Game> start(const GameOptions &options, const std::string &home,
                                const std::string &work, const XServer *server);
};

} // namespace e2e

#endif
