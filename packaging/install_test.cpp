// The installed game: what `cmake --install` puts where, the desktop files
// against their validators, and the game started through its link on the
// search path under the end-to-end harness.
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/resources.h"
#include "harness.h"

namespace {

const char *const ICON_SIZES[] = {"48x48", "64x64", "128x128", "256x256"};

std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

bool is_file(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One installation, into a temporary prefix, serves every test.
class InstallTest : public e2e::KrelTest {
  protected:
    static void SetUpTestSuite()
    {
        tree = std::make_unique<e2e::TempDir>();
        prefix = tree->path() + "/prefix";
        install = e2e::run_tool({CMAKE_COMMAND, "--install", KREL_BUILD_DIR, "--prefix", prefix},
                                "", 60000);
    }
    static void TearDownTestSuite()
    {
        tree.reset();
    }

    void SetUp() override
    {
        ASSERT_EQ(0, install.status) << "cmake --install failed:\n" << install.out;
    }

    // Looked up on PATH as a shell does: the link runs, argv[0] is "krel";
    // it plays, and quits on Esc.
    void play_from_the_path(const std::vector<std::string> &args)
    {
        e2e::GameOptions options;
        options.program = "krel";
        options.path = prefix + "/bin:/usr/bin:/bin";
        options.args = args;
        e2e::Game &game = launch(options);
        ASSERT_TRUE(game.wait_for_frames(20000)) << game.out() << game.err();
        game.key_down("Escape");
        ASSERT_TRUE(game.wait_exit(10000));
        game.key_up("Escape");
        EXPECT_EQ(0, game.exit_code()) << game.out() << game.err();
        EXPECT_EQ("", game.out());
    }

    static std::unique_ptr<e2e::TempDir> tree;
    static std::string prefix;
    static e2e::ToolResult install;
};

std::unique_ptr<e2e::TempDir> InstallTest::tree;
std::string InstallTest::prefix;
e2e::ToolResult InstallTest::install;

TEST_F(InstallTest, ProgramsAndDataLieTogetherBehindRelativeLinksOnThePath)
{
    struct {
        const char *link, *program;
    } installed[] = {{"krel", "krel"}, {"krel-makedat", "krel_makedat"}};
    for (const auto &c : installed) {
        std::string link = prefix + "/bin/" + c.link;
        std::string program = prefix + "/lib/krel/" + c.program;
        struct stat info;
        ASSERT_EQ(0, lstat(link.c_str(), &info)) << link;
        ASSERT_TRUE(S_ISLNK(info.st_mode)) << link << " is not a symbolic link";
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        // Relative, so the tree still works after DESTDIR staging or a move.
        EXPECT_EQ(std::string("../lib/krel/") + c.program, target);
        EXPECT_EQ(real_path(program), real_path(link));
        EXPECT_EQ(0, access(program.c_str(), X_OK)) << program;
    }
    EXPECT_EQ(e2e::read_file(e2e::build_data()), e2e::read_file(prefix + "/lib/krel/krel.dat"));
}

TEST_F(InstallTest, DesktopEntryNamesTheProgramAndAnInstalledIcon)
{
    std::string entry = e2e::read_file(prefix + "/share/applications/io.github.krel.Krel.desktop");
    EXPECT_NE(std::string::npos, entry.find("\nExec=krel --window --scale auto\n")) << entry;
    EXPECT_NE(std::string::npos, entry.find("\nIcon=krel\n")) << entry;
    for (const char *size : ICON_SIZES) {
        std::string icon = prefix + "/share/icons/hicolor/" + size + "/apps/krel.png";
        EXPECT_EQ("\x89PNG", e2e::read_file(icon).substr(0, 4)) << icon;
    }
    std::string metainfo =
        e2e::read_file(prefix + "/share/metainfo/io.github.krel.Krel.metainfo.xml");
    EXPECT_NE(std::string::npos,
              metainfo.find("<launchable type=\"desktop-id\">io.github.krel.Krel.desktop<"));
    struct {
        const char *page, *title;
    } manuals[] = {{"krel.6.gz", ".TH KREL 6 "}, {"krel-makedat.6.gz", ".TH KREL-MAKEDAT 6 "}};
    for (const auto &m : manuals) {
        e2e::ToolResult manual =
            e2e::run_tool({"gzip", "-dc", prefix + "/share/man/man6/" + m.page}, "");
        EXPECT_EQ(0, manual.status) << m.page;
        EXPECT_EQ(0u, manual.out.find(m.title)) << manual.out.substr(0, 80);
    }
}

// Each validator is optional on a developer's machine; a run without it
// says so instead of passing silently.
TEST_F(InstallTest, DesktopFilesPassTheirValidators)
{
    struct {
        const char *tool;
        std::vector<std::string> argv;
    } checks[] = {
        {"desktop-file-validate",
         {"desktop-file-validate", prefix + "/share/applications/io.github.krel.Krel.desktop"}},
        {"appstreamcli",
         {"appstreamcli", "validate", "--no-net",
          prefix + "/share/metainfo/io.github.krel.Krel.metainfo.xml"}},
    };
    int ran = 0;
    for (const auto &check : checks) {
        if (!is_file(std::string("/usr/bin/") + check.tool))
            continue;
        e2e::ToolResult result = e2e::run_tool(check.argv, "", 30000);
        EXPECT_EQ(0, result.status) << check.tool << ":\n" << result.out;
        ran++;
    }
    if (ran == 0)
        GTEST_SKIP() << "neither desktop-file-validate nor appstreamcli is installed";
}

// The Debian package as cpack makes it: the links where Debian keeps
// games, the changelog and copyright, and no error from lintian where it
// is installed (it is optional, as the validators are).
TEST_F(InstallTest, DebianPackageHoldsWhatDebianWantsAndPassesLintian)
{
    std::string dir = root.path() + "/package";
    e2e::ToolResult packed =
        e2e::run_tool({CPACK_COMMAND, "-G", "DEB", "--config",
                       std::string(KREL_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir},
                      "", 120000);
    ASSERT_EQ(0, packed.status) << packed.out;
    e2e::ToolResult found = e2e::run_tool({"sh", "-c", "ls " + dir + "/krel_*.deb"}, "");
    ASSERT_EQ(0, found.status) << found.out;
    std::string deb = found.out.substr(0, found.out.find('\n'));

    e2e::ToolResult listing = e2e::run_tool({"dpkg-deb", "--contents", deb}, "");
    ASSERT_EQ(0, listing.status) << listing.out;
    for (const char *entry :
         {"./usr/games/krel -> ../lib/krel/krel",
          "./usr/games/krel-makedat -> ../lib/krel/krel_makedat", "./usr/lib/krel/krel.dat",
          "./usr/share/doc/krel/copyright", "./usr/share/doc/krel/changelog.Debian.gz",
          "./usr/share/man/man6/krel.6.gz"})
        EXPECT_NE(std::string::npos, listing.out.find(entry)) << entry << " in:\n" << listing.out;
    EXPECT_EQ(std::string::npos, listing.out.find("./usr/bin/")) << listing.out;

    if (!is_file("/usr/bin/lintian"))
        GTEST_SKIP() << "lintian is not installed";
    // lintian fails on errors, and only on them.
    e2e::ToolResult lint = e2e::run_tool({"lintian", deb}, "", 120000);
    EXPECT_EQ(0, lint.status) << lint.out;
    EXPECT_EQ(std::string::npos, lint.out.find("\nE: ")) << lint.out;
    EXPECT_NE(0u, lint.out.find("E: ")) << lint.out;
}

TEST_F(InstallTest, InstalledGameStartedFromThePathRunsAndQuitsOnEsc)
{
    start_x();
    play_from_the_path({});
}

// The builder as a player finds it: on the search path, exporting the
// installed krel.dat when given no file, and rebuilding from that export a
// file the installed game plays.
TEST_F(InstallTest, InstalledBuilderExportsTheInstalledFileAndRebuildsIt)
{
    start_x();
    std::string search_path = "PATH=" + prefix + "/bin:/usr/bin:/bin";
    std::string art = root.path() + "/art";
    std::string mine = root.path() + "/mine.dat";
    // Called by its link, it goes by the link's name.
    e2e::ToolResult version =
        e2e::run_tool({"env", search_path, "krel-makedat", "--version"}, "", 60000);
    EXPECT_EQ(0, version.status) << version.out;
    EXPECT_EQ("krel-makedat " KREL_VERSION "\n", version.out);
    e2e::ToolResult exported =
        e2e::run_tool({"env", search_path, "krel-makedat", "--export", art}, "", 60000);
    ASSERT_EQ(0, exported.status) << exported.out;

    std::istringstream manifest(e2e::read_file(art + "/manifest.txt"));
    std::string line;
    ASSERT_TRUE(std::getline(manifest, line));
    std::string read = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(real_path(prefix + "/lib/krel/krel.dat"), real_path(read)) << line;
    int listed = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        int position;
        std::string name, type, file;
        ASSERT_TRUE(fields >> position >> name >> type >> file) << line;
        EXPECT_EQ(listed, position) << line;
        EXPECT_TRUE(is_file(art + "/" + file)) << file;
        listed++;
    }
    EXPECT_EQ(GAME_DATA_COUNT, listed);

    e2e::ToolResult rebuilt =
        e2e::run_tool({"env", search_path, "krel-makedat", "--from", art, mine}, "", 60000);
    ASSERT_EQ(0, rebuilt.status) << rebuilt.out;
    EXPECT_TRUE(e2e::read_file(mine) == e2e::read_file(prefix + "/lib/krel/krel.dat"))
        << "the round trip changed the installed file";
    play_from_the_path({"--data", mine});
}

} // namespace
