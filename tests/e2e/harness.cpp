/*
 * Runs the real game as a child process on a private X server and lets a test press its keys, read
 * its screen and collect its output and exit status. KrelTest lays out a temporary directory with
 * a copy of the program and its data, start() turns the options into a path, arguments and
 * environment, and the Game constructor forks and executes them. Keys go through xdotool, pictures
 * come straight from Xlib, and the output is read back from log files. The X server must be up
 * before a game that needs a display is launched, and wait_for_window must have found the window
 * before keys or captures are of use.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string build_program()
{
    return KREL_PROGRAM_PATH;
}

std::string build_data()
{
    return KREL_DATA_PATH;
}

// The condition is tried before the clock is looked at, so it runs at least once even with a
// timeout of 0. It is not interrupted: a slow condition can make the wait overrun timeout_ms.
bool wait_until(const std::function<bool()> &condition, int timeout_ms, int poll_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

// A file that is missing or cannot be opened reads as an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Throws std::filesystem::filesystem_error when the copy fails.
void copy_file(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TempDir::TempDir()
{
    char name[] = "/tmp/krel-e2e-XXXXXX";
    // mkdtemp fills in the X's in place, which is why name is a writable array. On failure path_
    // stays empty and the destructor removes nothing.
    if (mkdtemp(name))
        path_ = name;
}

TempDir::~TempDir()
{
    // The overload with an error code reports a failed removal there, so the destructor does not
    // throw over it.
    std::error_code ignored;
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

// Makes missing parents too, so a name such as "machine2/home" works, and a directory that already
// exists is no error.
std::string TempDir::make_dir(const std::string &name) const
{
    std::string dir = path_ + "/" + name;
    fs::create_directories(dir);
    return dir;
}

// Builds a child's argv or envp; the strings must outlive the exec.
static std::vector<char *> c_strings(const std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (const std::string &s : strings)
        pointers.push_back(const_cast<char *>(s.c_str()));
    // execvp and environ both find the end of the list by this null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// When path cannot be opened, fd keeps pointing where it did.
static void redirect(int fd, const char *path, int flags)
{
    int file = open(path, flags, 0644);
    if (file >= 0) {
        dup2(file, fd);
        close(file);
    }
}

// Waits for a child; kills it once timeout_ms have passed. Returns the raw
// wait status, or -1 when it had to be killed.
static int wait_child(pid_t pid, int timeout_ms)
{
    int status = 0;
    bool exited = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms, 5);
    if (exited)
        return status;
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait is short; it reaps the child, which would
    // otherwise stay a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

// Collects the tool's standard output until it closes or time runs out, then waits for the exit
// within what is left of the same timeout. result.status is set only on a normal exit, 127 when
// the program could not be executed; after a kill or a signal it keeps its initial value.
ToolResult run_tool(const std::vector<std::string> &argv, const std::string &display,
                    int timeout_ms)
{
    ToolResult result;
    int out_pipe[2];
    if (pipe(out_pipe) != 0)
        return result;
    std::vector<char *> args = c_strings(argv);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        setenv("DISPLAY", display.c_str(), 1);
        execvp(args[0], args.data());
        // _exit, not exit: the child must not run the parent's exit handlers or flush its copy of
        // the parent's buffered output.
        _exit(127);
    }
    // The parent's own copy of the write end has to go, or read would not see the end of the
    // output when the tool finishes.
    close(out_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        return result;
    }

    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    for (;;) {
        // Worked out afresh each round, so a tool that keeps printing does not stretch the
        // timeout.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        struct pollfd ready = {out_pipe[0], POLLIN, 0};
        if (poll(&ready, 1, left) <= 0)
            break;
        ssize_t got = read(out_pipe[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(out_pipe[0]);
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // With no time left wait_child still looks once, so a tool that has already exited keeps its
    // status; otherwise it is killed.
    int status = wait_child(pid, left > 0 ? left : 0);
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

// The server inherits the write end of the pipe and is told its number by -displayfd. If anything
// fails, display_ is left unset.
XServer::XServer(int width, int height)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    std::string fd = std::to_string(ready[1]);
    std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        // -noreset: the server would otherwise reset whenever its last
        // client leaves, and a game connecting just then is refused.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Once the parent's copy is closed, a server that dies early leaves the pipe at its end: read
    // returns 0 and the loop below stops at once instead of after 20 seconds.
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        return;
    }

    // Xvfb picks a free display and writes its number once it accepts
    // connections.
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        // Waits in slices of 200 ms so that the deadline is looked at even while nothing arrives.
        struct pollfd wait = {ready[0], POLLIN, 0};
        if (poll(&wait, 1, 200) <= 0)
            continue;
        char c;
        if (read(ready[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(ready[0]);
    // The newline proves the number is complete: "99" and a newline become ":99", while a bare "9"
    // might be the first half of it and is dropped.
    if (number.find('\n') != std::string::npos)
        display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer()
{
    // The test matters after a failed fork: kill with a pid of -1 would signal every process this
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (wait_child(pid_, 5000) == -1)
            waitpid(pid_, nullptr, WNOHANG);
    }
}

// Forks the game with its streams redirected. When a step in the child fails, the exit code tells
// which: 126 for the working directory, 125 for the change of user, 127 for the exec.
Game::Game(const std::string &program, const std::vector<std::string> &argv, const std::string &cwd,
           const std::vector<std::string> &env, const std::string &display,
           const std::string &log_dir, bool terminal_stdin, const std::string &user)
    : display_(display), out_path_(log_dir + "/stdout"), err_path_(log_dir + "/stderr")
{
    // Looked up before the fork: getpwnam is not safe in the child.
    struct passwd *account = user.empty() ? nullptr : getpwnam(user.c_str());
    // The failure is recorded here, but the fork still happens; the child then leaves with 125,
    // having no account to change to.
    if (!user.empty() && !account)
        ADD_FAILURE() << "no user " << user;
    uid_t uid = account ? account->pw_uid : 0;
    gid_t gid = account ? account->pw_gid : 0;
    std::vector<char *> args = c_strings(argv);
    std::vector<char *> envp = c_strings(env);
    std::string terminal_name;
    if (terminal_stdin) {
        // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal. The
        // parent keeps this master end for type(), and the child opens the other end by its name.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_ >= 0 && grantpt(terminal_) == 0 && unlockpt(terminal_) == 0)
            terminal_name = ptsname(terminal_);
    }
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        if (terminal_stdin) {
            close(terminal_);
            redirect(STDIN_FILENO, terminal_name.c_str(), O_RDWR);
        } else {
            redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        }
        // Opened before the change of user, so the logs are created with the test's rights and the
        // game merely inherits the open descriptors.
        redirect(STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        // The order counts: groups, then gid, then uid. Once setuid has given up root, the other
        // two calls would be refused.
        if (!user.empty() &&
            (!account || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(125);
        // execvp searches the PATH of environ, so the game's own goes there.
        environ = envp.data();
        execvp(program.c_str(), args.data());
        _exit(127);
    }
}

Game::~Game()
{
    // running() also reaps a game that has ended and sets pid_ to -1, so the kill cannot hit
    // another process that was given the same id.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0)
        close(terminal_);
}

void Game::type(const std::string &text)
{
    if (terminal_ >= 0 && write(terminal_, text.data(), text.size()) < 0)
        ADD_FAILURE() << "could not type on the terminal";
}

// Asks without blocking and, at the first call after the end, stores the exit code or the signal.
// The two are filled in nowhere else, so running() or wait_exit() has to have seen the end before
// they mean anything.
bool Game::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0)
        return true;
    if (done == pid_) {
        if (WIFEXITED(status))
            exit_code_ = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            signal_ = WTERMSIG(status);
    }
    // Reached on an error from waitpid too, which counts as ended. Forgetting the pid keeps later
    // calls from waiting on it again.
    pid_ = -1;
    return false;
}

bool Game::wait_exit(int timeout_ms)
{
    return wait_until([&] { return !running(); }, timeout_ms, 10);
}

std::string Game::out() const
{
    return read_file(out_path_);
}

std::string Game::err() const
{
    return read_file(err_path_);
}

bool Game::wait_for_window(int timeout_ms)
{
    // The game gives its window the class that its desktop entry names.
    bool ended = false;
    wait_until(
        [&] {
            // Looked at first, so that a game that crashes or refuses to start ends the wait at
            // once and not at the timeout.
            ended = !running();
            if (ended)
                return true;
            std::vector<std::string> search = {"xdotool", "search", "--class", "^krel$"};
            // Goes in just after "search", ahead of "--class", as an option of that command.
            if (!full_screen_)
                search.insert(search.begin() + 2, "--onlyvisible");
            ToolResult found = run_tool(search, display_);
            std::istringstream ids(found.out);
            // Takes the first window id listed. No output makes the extraction fail, and the wait
            // goes on.
            return static_cast<bool>(ids >> window_);
        },
        timeout_ms, 50);
    if (ended || window_.empty())
        return false;
    // Keys are later sent without naming a window, so they reach whichever has the focus; --sync
    // waits until the focus has moved.
    xdotool({"windowfocus", "--sync", window_});
    return true;
}

bool Game::wait_for_frames(int timeout_ms)
{
    return wait_for_frames(timeout_ms, 1);
}

// A window can exist before anything is drawn in it, so this waits for pixels of colour 163 in the
// top right corner, where Player 1's name stands. With scale 2 and left 40 the picture must be
// 1360 wide, and the area searched starts at x = 1120 and is 200 by 34.
bool Game::wait_for_frames(int timeout_ms, int scale, int left, int top)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!wait_for_window(timeout_ms))
        return false;
    // The search for the window has used part of timeout_ms; only the rest is left for the
    // drawing.
    int remaining = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    return wait_until(
        [&] {
            Image shown = capture();
            return shown.w == 640 * scale + 2 * left &&
                   count_colour(shown, 540 * scale + left, top, 100 * scale, 17 * scale,
                                game_colour(163)) > 0;
        },
        remaining > 0 ? remaining : 0, 50);
}

// The tool's result is dropped: a key press that failed shows only in the game not reacting.
void Game::xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_tool(argv, display_);
}

void Game::key_down(const std::string &key)
{
    xdotool({"keydown", key});
}

void Game::key_up(const std::string &key)
{
    xdotool({"keyup", key});
}

// One xdotool run does the press, the sleep and the release, so starting further processes does
// not lengthen the hold. 50 ms is passed as "0.050000".
void Game::hold(const std::string &key, int ms)
{
    xdotool({"keydown", key, "sleep", std::to_string(ms / 1000.0), "keyup", key});
}

// Returns the last picture taken even when the time ran out; the failure is recorded and the test
// goes on.
Image wait_for_pause(Game &g, int timeout_ms)
{
    Image shown;
    EXPECT_TRUE(wait_until(
        [&] {
            shown = g.capture();
            return shows_pause_picture(shown);
        },
        timeout_ms))
        << g.out() << g.err();
    return shown;
}

static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// Opens its own connection for each picture and converts it to 0xRRGGBB pixels. Without a window,
// a display or a readable image it returns the Image as constructed, so callers check the width.
Image Game::capture()
{
    Image image;
    if (window_.empty())
        return image;
    // Xlib's default handler ends the process on an error, such as a
    // window that has just gone away.
    XSetErrorHandler(ignore_x_error);
    Display *x = XOpenDisplay(display_.c_str());
    if (!x)
        return image;
    Window window = std::stoul(window_);
    XWindowAttributes attributes;
    XImage *shown = nullptr;
    // In full screen the picture is of the whole screen, not of the game's window.
    if (full_screen_)
        window = DefaultRootWindow(x);
    if (XGetWindowAttributes(x, window, &attributes))
        shown = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shown) {
        image.w = shown->width;
        image.h = shown->height;
        unsigned long masks[3] = {shown->red_mask, shown->green_mask, shown->blue_mask};
        for (int y = 0; y < image.h; y++)
            for (int px = 0; px < image.w; px++) {
                unsigned long value = XGetPixel(shown, px, y);
                uint32_t rgb = 0;
                for (unsigned long mask : masks) {
                    // Scales each channel to 0..255 whatever its width: the mask 0xF800 gives
                    // shift 11 and top 31, so 31 becomes 255 and 16 becomes 131. An empty mask
                    // gives 0 and avoids a division by zero.
                    int shift = mask ? __builtin_ctzl(mask) : 0;
                    unsigned long top = mask >> shift;
                    rgb = rgb << 8 |
                          static_cast<uint32_t>(top ? ((value & mask) >> shift) * 255 / top : 0);
                }
                image.pixels.push_back(rgb);
            }
        XDestroyImage(shown);
    }
    XCloseDisplay(x);
    return image;
}

// Each test gets its own copy of the program and data, which it may spoil without touching the
// build. The initialisers use root, so root must be constructed before the three directories.
KrelTest::KrelTest()
    : game_dir(root.make_dir("game")), home_dir(root.make_dir("home")),
      work_dir(root.make_dir("work"))
{
    copy_file(build_program(), game_dir + "/krel");
    fs::permissions(game_dir + "/krel", fs::perms::owner_all);
    copy_file(build_data(), game_dir + "/krel.dat");
    // Allegro reads this file from HOME, which start() points at the home directory.
    write_file(home_dir + "/.allegrorc", "[graphics]\ngfx_card = XWIN\n");
}

void KrelTest::start_x(int width, int height)
{
    x = std::make_unique<XServer>(width, height);
    ASSERT_TRUE(x->ok()) << "Xvfb did not start";
}

Game &KrelTest::launch(const GameOptions &options)
{
    // Ends the previous game first; the assignment alone would destroy it only after the new one
    // had started. A reference from an earlier launch is dangling from here on.
    game.reset();
    game = start(options, home_dir, work_dir, x.get());
    return *game;
}

// Another home, work directory and display; the program is still the one in game_dir. The first
// machine added is "machine2". The Allegro settings are copied as they stand now, so later calls
// of add_allegro_config do not reach it.
OtherMachine &KrelTest::add_machine(int width, int height)
{
    auto machine = std::make_unique<OtherMachine>();
    std::string name = "machine" + std::to_string(machines.size() + 2);
    machine->home_dir = root.make_dir(name + "/home");
    machine->work_dir = root.make_dir(name + "/work");
    copy_file(home_dir + "/.allegrorc", machine->home_dir + "/.allegrorc");
    machine->x = std::make_unique<XServer>(width, height);
    EXPECT_TRUE(machine->x->ok()) << "Xvfb did not start";
    machines.push_back(std::move(machine));
    return *machines.back();
}

Game &KrelTest::launch_on(OtherMachine &machine, const GameOptions &options)
{
    machine.game.reset();
    machine.game = start(options, machine.home_dir, machine.work_dir, machine.x.get());
    return *machine.game;
}

// Options left empty fall back to the fixture's own paths. With a wrapper, its words come first in
// argv, followed by argv0 and the game's arguments, and wrapper[0] is what gets executed; argv0
// must then be something the wrapper can run.
std::unique_ptr<Game> KrelTest::start(const GameOptions &options, const std::string &home,
                                      const std::string &work, const XServer *server)
{
    std::string program = options.program.empty() ? game_dir + "/krel" : options.program;
    std::string argv0 = options.argv0.empty() ? program : options.argv0;
    std::string cwd = options.cwd.empty() ? work : options.cwd;
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(argv0);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // A host outside the namespaces a test makes would ask this machine's
    // own router to forward its port; tests speak to no router but theirs.
    if (options.wrapper.empty() &&
        std::find(options.args.begin(), options.args.end(), "--host") != options.args.end())
        argv.push_back("--no-port-map");
    // This list is the game's whole environment: nothing of the test's own is passed on unless
    // options.env names it.
    std::vector<std::string> env = {"HOME=" + home, "PATH=" + options.path};
    env.insert(env.end(), options.env.begin(), options.env.end());
    if (!options.user.empty()) {
        const fs::perms others = fs::perms::others_read | fs::perms::others_exec;
        // mkdtemp makes the directory for its owner alone, so another user could not even reach
        // the program. A bare program name is looked up in PATH and has no file here to change.
        fs::permissions(root.path(), others, fs::perm_options::add);
        if (program.find('/') != std::string::npos)
            fs::permissions(program, others, fs::perm_options::add);
    }
    if (!options.wrapper.empty())
        program = options.wrapper[0];
    std::string display;
    if (options.with_display && server) {
        display = server->display();
        env.push_back("DISPLAY=" + display);
    }
    // The counter gives each launch its own log directory (log0, log1), so a later game does not
    // overwrite an earlier one's output.
    auto started = std::make_unique<Game>(program, argv, cwd, env, display,
                                          root.make_dir("log" + std::to_string(launches_++)),
                                          options.terminal_stdin, options.user);
    started->set_full_screen(options.full_screen);
    return started;
}

// Appends to the settings, so it has to be called before the launch that should see them.
void KrelTest::add_allegro_config(const std::string &text)
{
    std::ofstream(home_dir + "/.allegrorc", std::ios::app) << text;
}

// Makes ALSA's default device write all it is given to a WAV file and pass it on to the null
// device, so no sound card is needed. Call it before the launch; the file at the returned path
// then grows while the game plays.
std::string KrelTest::capture_sound()
{
    std::string stream = root.path() + "/sound.wav";
    write_file(home_dir + "/.asoundrc", "pcm.!default {\n"
                                        "    type file\n"
                                        "    slave.pcm \"null\"\n"
                                        "    file \"" +
                                            stream +
                                            "\"\n"
                                            "    format \"wav\"\n"
                                            "}\n");
    add_allegro_config("[sound]\ndigi_card = ALSA\n");
    return stream;
}

// Does nothing unless KREL_E2E_CAPTURES names a directory. The file is called after the running
// test, as Suite.Test-label.png, so this must be called from within a test.
void KrelTest::keep(const Image &image, const std::string &label)
{
    const char *dir = std::getenv("KREL_E2E_CAPTURES");
    if (!dir || image.w == 0)
        return;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    save_png(image, std::string(dir) + "/" + test->test_suite_name() + "." + test->name() + "-" +
                        label + ".png");
}

} // namespace e2e
