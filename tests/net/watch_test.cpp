// Spectators of a network game between two namespaces: each viewer in a
// namespace of its own (a host takes at most four connections from one
// address), under an X server of its own, watching the host.
#include <csignal>
#include <map>

#include "harness.h"
#include "lab.h"

namespace e2e {
namespace {

class WatchTest : public LabTest {
  protected:
    Game &watcher(const NetLab &lab, int machine, OtherMachine &screen,
                  std::vector<std::string> args = {})
    {
        GameOptions options;
        options.wrapper = lab.in(machine);
        options.args = {"--watch", HOST_ADDRESS + ":" + LAB_PORT};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return launch_on(screen, options);
    }

    static bool paused(Game &g)
    {
        return shows_pause_picture(g.capture());
    }

    // P on the host: both players stop at one picture, which is returned.
    Image pause_players(Game &joiner)
    {
        game->hold("p", 50);
        EXPECT_TRUE(wait_until([&] { return paused(*game) && paused(joiner); }, WAIT_MS))
            << "not both paused";
        Image host_screen = game->capture();
        EXPECT_EQ(0, pixels_unlike(host_screen, joiner.capture()))
            << "pixels that differ between the players' screens";
        return host_screen;
    }

    // The host's figure, once it says what is expected of it.
    bool host_says(const std::string &stats, const std::string &name, double value)
    {
        return wait_until([&] { return read_stats(stats)[name] == value; }, START_MS, 100);
    }
};

// Joined half a minute into the game, the spectator catches up and shows
// the players' pause, a second later, pixel for pixel; it goes on when
// they do and plays the game to its end when the host leaves, keeping
// what it saw in a recording.
TEST_F(WatchTest, ALateSpectatorShowsThePlayersPictureAtTheirPause)
{
    NetLab lab(root, 40, 5, 0);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.add_stranger(3));
    const std::string stats[2] = {root.path() + "/host-stats", root.path() + "/join-stats"};
    Game *playing = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_computer_pilots(lab, stats, &playing));
    Game &joiner = *playing;
    ASSERT_TRUE(wait_until(
        [&] { return both_played(stats, 30000) || !game->running() || !joiner.running(); }, 120000,
        200));
    ASSERT_TRUE(game->running() && joiner.running()) << game->err() << joiner.err();

    OtherMachine &screen = add_machine();
    std::string viewer_stats = root.path() + "/viewer-stats";
    std::string kept = root.path() + "/watched.krec";
    Game &viewer = watcher(lab, 3, screen, {"--net-stats", viewer_stats, "--record", kept});
    ASSERT_TRUE(viewer.wait_for_frames(START_MS)) << viewer.err();
    ASSERT_TRUE(
        wait_until([&] { return read_stats(viewer_stats)["game_ms"] >= 29000; }, WAIT_MS, 100))
        << "the spectator did not catch up";
    EXPECT_EQ(1, read_stats(stats[0])["viewers"]);

    ASSERT_TRUE(wait_until([&] { return both_played(stats, 35000); }, 60000, 100));
    Image players = pause_players(joiner);
    keep(players, "players");
    ASSERT_TRUE(wait_until([&] { return paused(viewer); }, WAIT_MS)) << viewer.err();
    Image seen = viewer.capture();
    keep(seen, "spectator");
    EXPECT_EQ(0, pixels_unlike(players, seen)) << "pixels the spectator shows otherwise";

    game->hold("x", 50);
    ASSERT_TRUE(wait_until([&] { return !paused(*game) && !paused(joiner); }, WAIT_MS));
    ASSERT_TRUE(wait_until([&] { return !paused(viewer); }, WAIT_MS)) << "the spectator stayed";

    // Let go of, so that the replay on this screen does not read it held.
    game->hold("Escape", 50);
    ASSERT_TRUE(game->wait_exit(WAIT_MS));
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
    ASSERT_TRUE(viewer.wait_exit(WAIT_MS)) << "the spectator did not see the end";
    EXPECT_EQ(0, viewer.exit_code()) << viewer.err();
    EXPECT_EQ("", viewer.err());
    EXPECT_EQ(
        0u, viewer.out().find("krel: the game at " + HOST_ADDRESS + ":" + LAB_PORT + " has ended"))
        << viewer.out();

    // What the spectator kept replays, at 16 times the speed, to the
    // players' pause and their picture.
    GameOptions replay;
    replay.args = {"--replay", kept};
    Game &again = launch(replay);
    ASSERT_TRUE(again.wait_for_frames(START_MS)) << again.out() << again.err();
    for (int faster = 0; faster < 4; faster++)
        again.hold("Up", 20);
    ASSERT_TRUE(wait_until([&] { return paused(again); }, START_MS)) << again.out();
    EXPECT_EQ(0, pixels_unlike(players, again.capture())) << "pixels the replay shows otherwise";
    again.key_down("Escape");
    ASSERT_TRUE(again.wait_exit(WAIT_MS));
}

// Eight spectators watch; the ninth is told so. One killed outright and
// one that leaves change nothing for the players, who stay one game, and
// the places they leave are taken again. A host killed outright leaves
// every spectator saying so.
TEST_F(WatchTest, TheNinthSpectatorIsToldAndKilledOnesChangeNothing)
{
    NetLab lab(root, 20, 0, 0);
    ASSERT_TRUE(lab.ok());
    const int FIRST = 3, COUNT = 9;
    for (int m = FIRST; m < FIRST + COUNT; m++)
        ASSERT_TRUE(lab.add_stranger(m));
    const std::string stats[2] = {root.path() + "/host-stats", root.path() + "/join-stats"};
    Game *playing = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_computer_pilots(lab, stats, &playing));
    Game &joiner = *playing;

    std::vector<Game *> viewers;
    for (int m = FIRST; m < FIRST + 8; m++)
        viewers.push_back(&watcher(lab, m, add_machine(700, 520)));
    ASSERT_TRUE(host_says(stats[0], "viewers", 8));
    OtherMachine &ninth_screen = add_machine(700, 520);
    Game &ninth = watcher(lab, FIRST + 8, ninth_screen);
    ASSERT_TRUE(ninth.wait_exit(START_MS));
    EXPECT_EQ(1, ninth.exit_code());
    EXPECT_EQ("krel: the game at " + HOST_ADDRESS + ":" + LAB_PORT + " has its 8 viewers already\n",
              ninth.err());
    for (Game *v : viewers)
        ASSERT_TRUE(v->running()) << v->err();

    double checks = read_stats(stats[0])["hash_checks"];
    ASSERT_EQ(0, kill(viewers[0]->pid(), SIGKILL));
    viewers[1]->key_down("Escape");
    ASSERT_TRUE(viewers[1]->wait_exit(WAIT_MS));
    EXPECT_EQ(0, viewers[1]->exit_code()) << viewers[1]->err();
    ASSERT_TRUE(host_says(stats[0], "viewers", 6)) << "the killed spectator's place is kept";
    ASSERT_TRUE(game->running() && joiner.running()) << game->err() << joiner.err();
    ASSERT_TRUE(wait_until(
        [&] { return read_stats(stats[0])["hash_checks"] >= checks + 5 || !game->running(); },
        WAIT_MS * 2, 200));
    Game &again = watcher(lab, FIRST + 8, ninth_screen);
    ASSERT_TRUE(host_says(stats[0], "viewers", 7)) << again.err();
    pause_players(joiner);
    for (const std::string &path : stats)
        EXPECT_EQ(0, read_stats(path)["forged_dropped"]) << path;

    // The host gone without a word: every spectator says so and ends.
    ASSERT_EQ(0, kill(game->pid(), SIGKILL));
    viewers.erase(viewers.begin(), viewers.begin() + 2);
    viewers.push_back(&again);
    for (Game *v : viewers) {
        ASSERT_TRUE(v->wait_exit(WAIT_MS));
        EXPECT_EQ(1, v->exit_code());
        EXPECT_EQ("krel: lost the connection to the game at " + HOST_ADDRESS + ":" + LAB_PORT +
                      "\n",
                  v->err());
    }
    ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
}

} // namespace
} // namespace e2e
