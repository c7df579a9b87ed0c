// Two games over the loopback, each under its own X server with keys by
// xdotool: both see one game, the pause and Esc act on both, and every
// failure to play ends with its one line.
#include <csignal>

#include "core/hash.h"
#include "data/resources.h"
#include "harness.h"
#include "net/link.h"
#include "net_loopback.h"
#include "objects/motion.h"

namespace e2e {
namespace {

std::string port_text()
{
    return std::to_string(test_port());
}

const int START_MS = 20000;
const int WAIT_MS = 10000;

const int SHIP1_X = 480, SHIP1_Y = 240, SHIP1_HEADING = 192;
const int SHIP2_X = 160, SHIP2_Y = 240, SHIP2_HEADING = 64;

class NetworkTest : public KrelTest {
  protected:
    void SetUp() override
    {
        start_x();
        other = &add_machine();
        ASSERT_TRUE(other->x->ok());
    }

    Game &host(std::vector<std::string> args = {})
    {
        GameOptions options;
        options.args = {"--host", port_text()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return launch(options);
    }

    Game &join(OtherMachine &machine)
    {
        GameOptions options;
        options.args = {"--join", "127.0.0.1:" + port_text()};
        return launch_on(machine, options);
    }

    void start_both()
    {
        host();
        join(*other);
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
        ASSERT_TRUE(other->game->wait_for_frames(START_MS)) << other->game->err();
    }

    static bool paused(Game &g)
    {
        return shows_pause_picture(g.capture());
    }

    OtherMachine *other = nullptr;
};

bool ships_at_start(const Image &shown)
{
    return shows_turned_picture(shown, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING) &&
           shows_turned_picture(shown, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING);
}

bool both_ships_turned(const Image &shown)
{
    return !shows_turned_picture(shown, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING) &&
           !shows_turned_picture(shown, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING);
}

// Each player flies with the other side's keys, since the local ship
// answers to both sets; the pause then shows one picture on both screens.
TEST_F(NetworkTest, BothScreensShowOneGameAndPauseTogether)
{
    start_both();
    Game &joiner = *other->game;
    EXPECT_TRUE(ships_at_start(game->capture()));
    EXPECT_TRUE(ships_at_start(joiner.capture()));

    joiner.hold("Left", 300); // Player 1's key turns the joiner's Player 2
    game->hold("h", 300);     // Player 2's key turns the host's Player 1
    EXPECT_TRUE(wait_until([&] { return both_ships_turned(game->capture()); }, WAIT_MS));
    EXPECT_TRUE(wait_until([&] { return both_ships_turned(joiner.capture()); }, WAIT_MS));
    joiner.hold("Up", 400);
    game->hold("Up", 250);
    // F12 saves the screen of the machine it is pressed on only.
    joiner.hold("F12", 50);
    EXPECT_TRUE(
        wait_until([&] { return !read_file(other->work_dir + "/krel0.bmp").empty(); }, WAIT_MS));
    EXPECT_EQ("", read_file(work_dir + "/krel0.bmp"));

    joiner.hold("p", 50);
    ASSERT_TRUE(wait_until([&] { return paused(*game) && paused(joiner); }, WAIT_MS));
    Image host_screen = game->capture();
    Image joiner_screen = joiner.capture();
    keep(host_screen, "host");
    keep(joiner_screen, "joiner");
    ASSERT_EQ(640, host_screen.w);
    EXPECT_EQ(0, pixels_unlike(host_screen, joiner_screen))
        << "pixels that differ between the two screens";
    EXPECT_FALSE(ships_at_start(host_screen));

    // A key on the machine that did not pause goes on on both.
    game->hold("x", 50);
    EXPECT_TRUE(wait_until([&] { return !paused(*game) && !paused(joiner); }, WAIT_MS));

    joiner.key_down("Escape");
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    joiner.key_up("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS)) << "the host played on alone";
    EXPECT_EQ(0, joiner.exit_code());
    EXPECT_EQ("", joiner.err());
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("krel: the other player left\n", game->err());
}

TEST_F(NetworkTest, HostsEscEndsBothAndAThirdPlayerIsRefused)
{
    start_both();
    OtherMachine &third = add_machine();
    Game &refused = join(third);
    ASSERT_TRUE(refused.wait_exit(START_MS));
    EXPECT_EQ(1, refused.exit_code());
    EXPECT_EQ("krel: the game at 127.0.0.1:" + port_text() + " has its two players already\n",
              refused.err());
    EXPECT_TRUE(game->running());
    EXPECT_TRUE(other->game->running());

    game->key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    ASSERT_TRUE(other->game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("", game->err());
    EXPECT_EQ(0, other->game->exit_code());
    EXPECT_EQ("krel: the other player left\n", other->game->err());
}

TEST_F(NetworkTest, ASecondHostOnThePortIsTurnedAway)
{
    host();
    ASSERT_TRUE(game->wait_for_window(START_MS)) << game->err();
    GameOptions options;
    options.args = {"--host", port_text()};
    Game &second = launch_on(*other, options);
    ASSERT_TRUE(second.wait_exit(START_MS));
    EXPECT_EQ(1, second.exit_code());
    EXPECT_EQ("krel: cannot host on port " + port_text() + " (is another game using it?)\n",
              second.err());
    EXPECT_TRUE(game->running());
}

TEST_F(NetworkTest, NobodyAtTheAddress)
{
    Game &joiner = join(*other);
    ASSERT_TRUE(joiner.wait_exit(12000)) << "still waiting after 12 s";
    EXPECT_EQ(1, joiner.exit_code());
    EXPECT_EQ("krel: nobody answered at 127.0.0.1:" + port_text() + "\n", joiner.err());
}

TEST_F(NetworkTest, AnotherResourceFileIsNamedOnBothSides)
{
    std::string changed = root.path() + "/changed.dat";
    copy_file(build_data(), changed);
    write_file(changed, read_file(changed) + "x");
    host({"--data", changed});
    join(*other);
    for (Game *g : {game.get(), other->game.get()}) {
        ASSERT_TRUE(g->wait_exit(START_MS));
        EXPECT_EQ(1, g->exit_code());
        EXPECT_EQ("krel: the other player's game differs: another resource file (krel.dat)\n",
                  g->err());
    }
}

TEST_F(NetworkTest, AStoppedPeerIsALostConnection)
{
    start_both();
    ASSERT_EQ(0, kill(game->pid(), SIGSTOP));
    auto stopped = std::chrono::steady_clock::now();
    bool ended = other->game->wait_exit(8000);
    auto took = std::chrono::steady_clock::now() - stopped;
    kill(game->pid(), SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(1, other->game->exit_code());
    EXPECT_EQ("krel: lost the connection to the other player\n", other->game->err());
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(1, game->exit_code());
    EXPECT_EQ("krel: lost the connection to the other player\n", game->err());
}

TEST_F(NetworkTest, TheHostGivesUpWaitingWithEsc)
{
    host();
    ASSERT_TRUE(game->wait_for_window(START_MS)) << game->err();
    // The line that says it waits, on black.
    EXPECT_TRUE(wait_until(
        [&] {
            Image shown = game->capture();
            keep(shown, "waiting");
            return shown.w == 640 && count_colour(shown, 0, 0, 640, 480, 0) < 640 * 480 &&
                   count_colour(shown, 0, 0, 640, 200, 0) == 640 * 200;
        },
        WAIT_MS));
    game->key_down("Escape");
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(0, game->exit_code());
    EXPECT_EQ("", game->err());
}

// The test itself joins the real game as the other player, through the
// game's own link, and plays its part of the protocol: controls for
// every millisecond, then a hash for the first second that is not the
// host's.
TEST_F(NetworkTest, AnotherHashForTheSameMomentEndsTheGame)
{
    host();
    NET_HELLO mine;
    mine.version = KREL_VERSION;
    mine.data_hash = file_hash(game_dir + "/krel.dat");
    init_trig_tables();
    mine.angle_hash = angle_tables_hash();
    NET_ADDRESS address;
    ASSERT_TRUE(parse_join_address("127.0.0.1:" + port_text(), &address, nullptr));
    NET_LINK link;
    NET_HELLO theirs;
    std::string problem;
    int opened = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            opened = open_link(&link, address, mine, &theirs, nullptr, &problem);
            return opened == 1;
        },
        START_MS, 100))
        << problem;

    uint64_t host_hash = 0;
    bool told_disagree = false;
    auto handle = [&](const NET_MESSAGE &m) {
        if (m.kind == MSG_HASH && m.moment == 1000)
            host_hash = m.hash;
        if (m.kind == MSG_LEAVE && m.reason == LEAVE_DISAGREE)
            told_disagree = true;
    };
    // Messages from the other player that make no sense change nothing.
    send_message(&link, encode_hash(999, 1), true);
    send_message(&link, encode_resume(123456), true);
    uint32_t sent_to = 0;
    bool hash_sent = false;
    EXPECT_TRUE(wait_until(
        [&] {
            // Two seconds of controls, then messages with none, so that
            // the host keeps hearing from this side however slow it runs.
            NET_INPUTS inputs;
            inputs.first = sent_to + 1;
            inputs.controls.assign(sent_to < 2000 ? 100 : 0, 0);
            send_message(&link, encode_inputs(inputs), false);
            sent_to += static_cast<uint32_t>(inputs.controls.size());
            poll_link(&link, handle);
            if (host_hash != 0 && !hash_sent) {
                send_message(&link, encode_hash(1000, host_hash ^ 1), true);
                hash_sent = true;
            }
            return told_disagree;
        },
        START_MS, 20));
    close_link(&link, 0);
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    EXPECT_EQ(1, game->exit_code());
    EXPECT_EQ("krel: the two games no longer agree\n", game->err());
}

} // namespace
} // namespace e2e
