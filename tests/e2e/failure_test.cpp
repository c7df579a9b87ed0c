// What goes wrong for a user: a resource file they may not read, a
// screenshot with nowhere to go, a long program path, a start from PATH.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "data/resources.h"
#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const int START_MS = 20000;
const int WAIT_MS = 5000;

class FailureTest : public KrelTest {
  protected:
    // Root ignores file modes, so under root the game runs as a user
    // they hold for.
    GameOptions bound_by_file_modes() const
    {
        GameOptions options;
        if (geteuid() == 0)
            options.user = "nobody";
        return options;
    }

    void quit_cleanly(Game &game)
    {
        game.key_down("Escape");
        ASSERT_TRUE(game.wait_exit(WAIT_MS)) << "Esc did not end the game";
        game.key_up("Escape");
        EXPECT_EQ(0, game.signal());
        EXPECT_EQ(0, game.exit_code());
        EXPECT_EQ("", game.out());
        EXPECT_EQ("", game.err());
    }

    // The game still runs frames: Player 1 turning shows on the screen.
    void expect_frames_go_on(Game &game)
    {
        auto heading_up = [&] {
            return shows_turned_picture(game.capture(), SHIP1_PIC, 480, 240, 192);
        };
        EXPECT_TRUE(heading_up());
        game.key_down("Left");
        EXPECT_TRUE(wait_until([&] { return !heading_up(); }, WAIT_MS)) << "no frames";
        game.key_up("Left");
    }
};

// Every file of a directory with its size.
std::map<std::string, uintmax_t> listing(const std::string &dir)
{
    std::map<std::string, uintmax_t> files;
    for (const auto &entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return files;
}

TEST_F(FailureTest, RefusesAResourceFileItCannotRead)
{
    const std::string data = game_dir + "/krel.dat";
    const struct {
        const char *name;
        void (*make)(const std::string &data);
        std::string reason; // part of the line on stderr
    } cases[] = {
        {"no read permission",
         [](const std::string &path) { fs::permissions(path, fs::perms::none); },
         std::strerror(EACCES)},
        {"a directory",
         [](const std::string &path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         std::strerror(EISDIR)},
    };

    start_x();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data);
        copy_file(build_data(), data);
        c.make(data);

        Game &game = launch(bound_by_file_modes());
        ASSERT_TRUE(game.wait_exit(START_MS)) << "hangs";
        EXPECT_EQ(0, game.signal()) << "crashed";
        EXPECT_EQ(1, game.exit_code());
        EXPECT_EQ("Could not open krel.dat\n", game.out());
        std::string reason = game.err();
        ASSERT_FALSE(reason.empty()) << "no reason given";
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    }
}

// F12 with nowhere to write is lost without a word. The pause key pressed
// while F12 is held proves that frames saw F12: both are read in the same
// frame, the screenshot first.
TEST_F(FailureTest, ScreenshotWithNowhereToGoIsLostQuietly)
{
    const struct {
        const char *name;
        bool read_only;
        bool names_taken;
    } cases[] = {
        {"directory not writable", true, false},
        {"every name taken", false, true},
    };

    int w, h;
    picture_size(PAUSE_PIC, &w, &h);
    start_x();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GameOptions options = c.read_only ? bound_by_file_modes() : GameOptions();
        options.cwd = root.make_dir(c.name);
        if (c.names_taken)
            for (int n = 0; n < 10000; n++)
                write_file(options.cwd + "/krel" + std::to_string(n) + ".bmp", "");
        if (c.read_only)
            fs::permissions(options.cwd, fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        const auto before = listing(options.cwd);

        Game &game = launch(options);
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        auto paused = [&] {
            return shows_rle_sprite(game.capture(), PAUSE_PIC, (640 - w) / 2, (480 - h) / 2);
        };
        game.key_down("F12");
        game.key_down("p");
        EXPECT_TRUE(wait_until(paused, WAIT_MS)) << "hangs or crashed at F12";
        game.key_up("p");
        game.key_up("F12");
        game.key_down("a");
        EXPECT_TRUE(wait_until([&] { return !paused(); }, WAIT_MS)) << "the pause went on";
        game.key_up("a");
        expect_frames_go_on(game);
        quit_cleanly(game);

        EXPECT_TRUE(before == listing(options.cwd)) << "a file written, changed or left";
    }
}

// argv[0] and the current directory say nothing of where krel.dat is.
TEST_F(FailureTest, FindsItsResourceFileHoweverStarted)
{
    // A program path of exactly 300 characters, far more than the 80 the
    // game once kept for it.
    std::string long_dir = root.path() + "/long";
    const size_t name_room = 300 - std::string("/krel").size();
    while (long_dir.size() < name_room)
        long_dir += "/" + std::string(std::min<size_t>(200, name_room - long_dir.size() - 1), 'd');
    long_dir = root.make_dir(long_dir.substr(root.path().size() + 1));
    copy_file(game_dir + "/krel", long_dir + "/krel");
    fs::permissions(long_dir + "/krel", fs::perms::owner_all);
    copy_file(game_dir + "/krel.dat", long_dir + "/krel.dat");
    GameOptions long_path;
    long_path.program = long_dir + "/krel";
    ASSERT_EQ(300u, long_path.program.size());

    GameOptions from_path;
    from_path.program = "krel";
    from_path.path = "/usr/bin:" + game_dir + ":/bin";

    const struct {
        const char *name;
        GameOptions options;
    } cases[] = {{"path of 300 characters", long_path}, {"from PATH", from_path}};

    start_x();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Game &game = launch(c.options);
        ASSERT_TRUE(game.wait_for_frames(START_MS)) << game.out() << game.err();
        expect_frames_go_on(game);
        quit_cleanly(game);
    }
}

} // namespace
} // namespace e2e
