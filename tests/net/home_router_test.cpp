// The host behind a home router that translates addresses
// (home_router.sh): it asks the router to forward its port, tells its
// player the address to give, and takes the mapping away at the end; a
// router that refuses, is missing or misbehaves costs the host nothing
// but one line, and it still hosts on its own network.
#include <csignal>
#include <map>
#include <sstream>

#include <unistd.h>

#include "harness.h"
#include "two_machines.h"

namespace e2e {
namespace {

// The keeper's own bound on asking is ten seconds; this leaves room for a
// loaded machine.
const int ANSWER_MS = 20000;
const std::string TELL = "Tell the other player: krel --join ";
// The host's own addresses, as it lists them.
const std::string HERE = "This machine: ";
const std::string LOCAL_ADDRESS = "10.1.0.2:28100";

class HomeRouter {
  public:
    explicit HomeRouter(const TempDir &root)
        : dir_(root.path() + "/homerouter"), tag_("h" + std::to_string(getpid()))
    {
        ok_ = script({"up", dir_, tag_}).status == 0;
        EXPECT_TRUE(ok_) << "lab up failed";
    }
    ~HomeRouter()
    {
        script({"down", dir_});
    }
    HomeRouter(const HomeRouter &) = delete;
    HomeRouter &operator=(const HomeRouter &) = delete;

    bool ok() const
    {
        return ok_;
    }
    bool daemon(const std::string &kind) const
    {
        ToolResult started = script({"daemon", dir_, kind});
        EXPECT_EQ(0, started.status) << started.out << read_file(dir_ + "/daemon.log");
        return started.status == 0;
    }
    bool fake(const std::string &mode) const
    {
        return script({"fake", dir_, "python3", KREL_FAKE_ROUTER, mode}).status == 0;
    }
    // What the router has printed.
    std::string log() const
    {
        return read_file(dir_ + "/daemon.log");
    }
    // IPv4 packets the home has sent to any address but the router's, its
    // own and SSDP's group.
    std::string stray() const
    {
        return script({"stray", dir_}).out;
    }
    // The forwarding rules the router holds.
    std::string mappings() const
    {
        return script({"mappings", dir_}).out;
    }
    std::vector<std::string> home() const
    {
        return {"ip", "netns", "exec", tag_ + "h"};
    }
    std::vector<std::string> internet() const
    {
        return {"ip", "netns", "exec", tag_ + "i"};
    }

  private:
    static ToolResult script(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"sh", KREL_HOME_ROUTER});
        return run_tool(args, "", 30000);
    }
    std::string dir_;
    std::string tag_;
    bool ok_ = false;
};

int stat_of(const std::string &path, const std::string &name)
{
    std::istringstream lines(read_file(path));
    std::string word;
    double value;
    while (lines >> word >> value)
        if (word == name)
            return static_cast<int>(value);
    return 0;
}

// The lines the host has printed that begin with prefix.
std::vector<std::string> lines_from(const std::string &out, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

class HomeRouterTest : public TwoMachineTest {
  protected:
    Game &host(const HomeRouter &lab, std::vector<std::string> args = {})
    {
        GameOptions options;
        options.wrapper = lab.home();
        options.args = {"--host"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return launch(options);
    }

    Game &join(const std::vector<std::string> &wrapper, const std::string &address,
               std::vector<std::string> args = {})
    {
        GameOptions options;
        options.wrapper = wrapper;
        options.args = {"--join", address};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return launch_on(*other, options);
    }

    // Waits for the host's word on the router: the lines of standard
    // output after those that say it waits and where.
    std::vector<std::string> router_word()
    {
        auto word = [&] {
            std::vector<std::string> lines;
            std::istringstream out(game->out());
            std::string line;
            while (std::getline(out, line))
                if (line.rfind("Waiting for the other player", 0) != 0 && line.rfind(HERE, 0) != 0)
                    lines.push_back(line);
            return lines;
        };
        wait_until([&] { return !word().empty(); }, ANSWER_MS);
        return word();
    }
};

struct MAPPING_CASE {
    const char *daemon;
    bool host_leaves; // or the joiner does
};

void PrintTo(const MAPPING_CASE &c, std::ostream *out)
{
    *out << '"' << c.daemon << '"';
}

class MappingRouter : public HomeRouterTest, public ::testing::WithParamInterface<MAPPING_CASE> {};

TEST_P(MappingRouter, TheJoinerOutsideJoinsAtTheAddressShownAndEscTakesTheMappingAway)
{
    HomeRouter lab(root);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.daemon(GetParam().daemon));
    std::string host_stats = root.path() + "/host-stats";
    std::string join_stats = root.path() + "/join-stats";
    host(lab, {"--computer", "1", "--net-stats", host_stats});
    ASSERT_EQ(std::vector<std::string>{TELL + "11.64.0.1:28100"}, router_word()) << game->err();
    EXPECT_NE(std::string::npos, lab.mappings().find("dnat ip to 10.1.0.2:28100"))
        << lab.mappings();
    EXPECT_EQ("0\n", lab.stray());

    std::string address = lines_from(game->out(), TELL)[0].substr(TELL.size());
    Game &joiner = join(lab.internet(), address, {"--computer", "2", "--net-stats", join_stats});
    // The joiner first: one that gave up ends its wait at once.
    ASSERT_TRUE(joiner.wait_for_frames(START_MS)) << joiner.err();
    ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
    ASSERT_TRUE(wait_until(
        [&] {
            return (stat_of(host_stats, "hash_checks") >= 5 &&
                    stat_of(join_stats, "hash_checks") >= 5) ||
                   !game->running() || !joiner.running();
        },
        60000, 200));
    ASSERT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(joiner.running()) << joiner.err();

    Game &leaver = GetParam().host_leaves ? *game : joiner;
    Game &left = GetParam().host_leaves ? joiner : *game;
    leaver.key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    // The host waits for the router to take the mapping away.
    EXPECT_EQ("", lab.mappings());
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    EXPECT_EQ(0, leaver.exit_code());
    EXPECT_EQ("", leaver.err());
    EXPECT_EQ(0, left.exit_code());
    EXPECT_EQ("krel: the other player left\n", left.err());
}

INSTANTIATE_TEST_SUITE_P(Protocols, MappingRouter,
                         ::testing::Values(MAPPING_CASE{"upnp", true},
                                           MAPPING_CASE{"natpmp", false}),
                         [](const ::testing::TestParamInfo<MAPPING_CASE> &info) {
                             return std::string(info.param.daemon) +
                                    (info.param.host_leaves ? "_host_leaves" : "_joiner_leaves");
                         });

class SignalledHost : public HomeRouterTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalledHost, TheLeaseIsAnHourAtMostAndTheMappingGoesWithTheHost)
{
    HomeRouter lab(root);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.daemon("upnp"));
    host(lab);
    ASSERT_EQ(TELL + "11.64.0.1:28100", router_word().at(0)) << game->err();
    std::vector<std::string> list = lab.home();
    list.insert(list.end(), {"upnpc", "-l"});
    std::string listed = run_tool(list, "", 20000).out;
    std::vector<std::string> rows = lines_from(listed, " 0 UDP 28100->10.1.0.2:28100 'krel' ''");
    ASSERT_EQ(1u, rows.size()) << listed;
    int lease = std::stoi(rows[0].substr(rows[0].rfind(' ') + 1));
    EXPECT_LT(0, lease);
    EXPECT_GE(3600, lease);

    kill(game->pid(), GetParam());
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    if (GetParam() == SIGTERM) {
        // Ended as Esc ends it, and waiting for the router.
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ("", lab.mappings());
    }
    // No code of the game runs after a kill; the keeper hears it go.
    EXPECT_TRUE(wait_until([&] { return lab.mappings().empty(); }, WAIT_MS)) << lab.mappings();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledHost, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "term" : "kill");
                         });

TEST_F(HomeRouterTest, AShortLeaseIsRenewedBeforeItEndsAndTakenAwayAtTheEnd)
{
    HomeRouter lab(root);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.fake("short"));
    host(lab);
    ASSERT_EQ(TELL + "11.64.0.1:28100", router_word().at(0)) << game->err();
    // Granted 4 s, the keeper asks again every 2 s.
    auto asked = [&] { return lines_from(lab.log(), "map 28100 28100 3600").size(); };
    EXPECT_TRUE(wait_until([&] { return asked() >= 3; }, 20000)) << lab.log();
    EXPECT_TRUE(lines_from(lab.log(), "map 28100 0 0").empty());

    game->key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ(1u, lines_from(lab.log(), "map 28100 0 0").size()) << lab.log();
}

struct CLOSED_CASE {
    const char *daemon; // "" for no daemon
    std::vector<std::string> options;
    std::vector<std::string> word; // what the host prints
};

void PrintTo(const CLOSED_CASE &c, std::ostream *out)
{
    *out << '"' << c.daemon << '"';
}

class ClosedRouter : public HomeRouterTest, public ::testing::WithParamInterface<CLOSED_CASE> {};

TEST_P(ClosedRouter, TheHostSaysSoInOneLineAndStillWaitsUnreachableFromOutside)
{
    HomeRouter lab(root);
    ASSERT_TRUE(lab.ok());
    if (*GetParam().daemon) {
        ASSERT_TRUE(lab.daemon(GetParam().daemon));
    }
    host(lab, GetParam().options);
    ASSERT_TRUE(game->wait_for_window(START_MS)) << game->err();
    if (!GetParam().word.empty()) {
        EXPECT_EQ(GetParam().word, router_word());
    }

    Game &joiner = join(lab.internet(), "11.64.0.1:28100");
    ASSERT_TRUE(joiner.wait_exit(START_MS));
    EXPECT_EQ(1, joiner.exit_code());
    EXPECT_NE("", joiner.err());
    EXPECT_TRUE(game->running()) << game->err();
    // Long enough for a mapping asked for to have been made and shown.
    EXPECT_EQ(GetParam().word, router_word());
    EXPECT_EQ("", lab.mappings());

    game->key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("", game->err());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClosedRouter,
    ::testing::Values(
        CLOSED_CASE{"", {}, {"No router answered: forward UDP port 28100 to 10.1.0.2 by hand"}},
        CLOSED_CASE{
            "refusing", {}, {"The router refused: forward UDP port 28100 to 10.1.0.2 by hand"}},
        CLOSED_CASE{"upnp", {"--no-port-map"}, {}}),
    [](const ::testing::TestParamInfo<CLOSED_CASE> &info) {
        return std::string(*info.param.daemon ? info.param.daemon : "none") +
               (info.param.options.empty() ? "" : "_not_asked");
    });

struct BAD_ROUTER {
    const char *mode;
    std::string first_line;
};

void PrintTo(const BAD_ROUTER &c, std::ostream *out)
{
    *out << '"' << c.mode << '"';
}

class BadRouter : public HomeRouterTest, public ::testing::WithParamInterface<BAD_ROUTER> {};

TEST_P(BadRouter, TheHostSaysSoWithinItsBoundAndHostsOnItsOwnNetwork)
{
    HomeRouter lab(root);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.fake(GetParam().mode));
    host(lab);
    ASSERT_TRUE(game->wait_for_window(START_MS)) << game->err();
    EXPECT_EQ(std::vector<std::string>{GetParam().first_line}, router_word());
    EXPECT_NE(std::string::npos, game->out().find(HERE + LOCAL_ADDRESS)) << game->out();
    ASSERT_TRUE(game->running()) << game->err();
    EXPECT_EQ("0\n", lab.stray()) << "the host spoke to a machine that is not the router";

    Game &joiner = join(lab.home(), LOCAL_ADDRESS);
    // The joiner first: one that gave up ends its wait at once.
    ASSERT_TRUE(joiner.wait_for_frames(START_MS)) << joiner.err();
    ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
    joiner.key_down("Escape");
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, joiner.exit_code());
    EXPECT_EQ(0, game->exit_code());
}

const std::string NO_ROUTER = "No router answered: forward UDP port 28100 to 10.1.0.2 by hand";

INSTANTIATE_TEST_SUITE_P(
    Answers, BadRouter,
    ::testing::Values(
        BAD_ROUTER{"garbage", NO_ROUTER}, BAD_ROUTER{"endless", NO_ROUTER},
        BAD_ROUTER{"slow", NO_ROUTER}, BAD_ROUTER{"astray", NO_ROUTER},
        BAD_ROUTER{"private",
                   "Router's address 10.0.0.7 is private: forward UDP port 28100 on both routers"}),
    [](const ::testing::TestParamInfo<BAD_ROUTER> &info) { return std::string(info.param.mode); });

} // namespace
} // namespace e2e
