// Network games between two namespaces, each game under its own X
// server, over a link that netlab.sh makes with delay, jitter, loss and
// a cut: the games stay one game or both end saying why.
#include <cstdio>
#include <fstream>
#include <map>

#include "harness.h"
#include "lab.h"

namespace e2e {
namespace {

class FaultTest : public LabTest {
  protected:
    static bool paused(Game &g)
    {
        return shows_pause_picture(g.capture());
    }

    // P on one machine; both stop at one moment of the game, and their
    // screens are one picture.
    void expect_same_pause(Game &presser, Game &far, const std::string &label)
    {
        presser.hold("p", 50);
        ASSERT_TRUE(wait_until([&] { return paused(presser) && paused(far); }, WAIT_MS))
            << "not both paused";
        Image near_screen = presser.capture();
        Image far_screen = far.capture();
        keep(near_screen, label + "-pressed");
        keep(far_screen, label + "-other");
        ASSERT_EQ(640, near_screen.w);
        EXPECT_EQ(0, pixels_unlike(near_screen, far_screen))
            << "pixels that differ between the two screens";
    }
};

TEST_F(FaultTest, ComputerPilotsPlayTwoMinutesInAgreementThroughDelayAndLoss)
{
    NetLab lab(root, 60, 10, 2);
    ASSERT_TRUE(lab.ok());
    const std::string stats_files[2] = {root.path() + "/host-stats", root.path() + "/join-stats"};
    Game *playing = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_computer_pilots(lab, stats_files, &playing));
    Game &joiner = *playing;

    ASSERT_TRUE(wait_until(
        [&] { return both_played(stats_files, 120000) || !game->running() || !joiner.running(); },
        200000, 500));
    ASSERT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(joiner.running()) << joiner.err();
    keep(game->capture(), "host-playing");
    keep(joiner.capture(), "joiner-playing");
    expect_same_pause(*game, joiner, "after-two-minutes");

    expect_joiner_leaves(joiner);

    for (const std::string &path : stats_files) {
        SCOPED_TRACE(path);
        std::map<std::string, double> stats = read_stats(path);
        EXPECT_LE(119, stats["hash_checks"]) << "a check a second of game time";
        EXPECT_LT(0, stats["rollbacks"]) << "the other's moves were never corrected";
        EXPECT_LE(100, stats["round_trip_ms"]) << "the link's delay did not show";
    }
}

TEST_F(FaultTest, AThirdPlayerAndStrangersDatagramsChangeNothingAndACutEndsBoth)
{
    NetLab lab(root, 60, 10, 0);
    ASSERT_TRUE(lab.ok());
    host(lab);
    Game &joiner = join(lab, *other);
    ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
    ASSERT_TRUE(joiner.wait_for_frames(START_MS)) << joiner.err();

    OtherMachine &third = add_machine();
    Game &refused = join(lab, third);
    ASSERT_TRUE(refused.wait_exit(START_MS));
    EXPECT_EQ(1, refused.exit_code());
    EXPECT_EQ("krel: the game at " + HOST_ADDRESS + ":" + LAB_PORT +
                  " has its two players already\n",
              refused.err());

    std::vector<std::string> garbage = lab.in(2);
    garbage.insert(garbage.end(),
                   {"python3", "-c",
                    "import os, random, socket\n"
                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                    "random.seed(12)\n"
                    "for n in range(300):\n"
                    "    s.sendto(os.urandom(random.choice([0, 1, 4, 12, 40, 200, 1400])),\n"
                    "             ('" +
                        HOST_ADDRESS + "', " + LAB_PORT + "))\n"});
    EXPECT_EQ(0, run_tool(garbage, "").status);

    joiner.hold("Up", 300);
    game->hold("Left", 200);
    expect_same_pause(joiner, *game, "after-garbage");
    game->hold("x", 50);
    ASSERT_TRUE(wait_until([&] { return !paused(*game) && !paused(joiner); }, WAIT_MS));
    EXPECT_TRUE(game->running());
    EXPECT_TRUE(joiner.running());

    ASSERT_TRUE(lab.cut());
    auto cut_at = std::chrono::steady_clock::now();
    bool both_ended = wait_until([&] { return !game->running() && !joiner.running(); }, 8000);
    auto took = std::chrono::steady_clock::now() - cut_at;
    ASSERT_TRUE(both_ended);
    EXPECT_LE(took, std::chrono::seconds(5));
    for (Game *g : {game.get(), &joiner}) {
        EXPECT_EQ(1, g->exit_code());
        EXPECT_EQ("krel: lost the connection to the other player\n", g->err());
    }
}

// Two minutes of computer pilots through heavy loss each way, from before
// the join: the handshake gets through, and it is one game all along,
// connected, with nearly every second compared and no honest datagram
// taken for a forged one.
class LossTest : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(LossTest, ComputerPilotsPlayTwoMinutesInAgreement)
{
    NetLab lab(root, 40, 5, GetParam());
    ASSERT_TRUE(lab.ok());
    const std::string stats_files[2] = {root.path() + "/host-stats", root.path() + "/join-stats"};
    Game *playing = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_computer_pilots(lab, stats_files, &playing));
    Game &joiner = *playing;

    ASSERT_TRUE(wait_until(
        [&] { return both_played(stats_files, 120000) || !game->running() || !joiner.running(); },
        240000, 500));
    ASSERT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(joiner.running()) << joiner.err();
    expect_same_pause(*game, joiner, "after-loss");
    for (const std::string &path : stats_files) {
        SCOPED_TRACE(path);
        std::map<std::string, double> stats = read_stats(path);
        // Each hash goes with six messages, all of which are lost once in
        // some 1400 at 30 %; a check whose partner never came is skipped.
        EXPECT_LE(116, stats["hash_checks"]) << "nearly every second compared";
        EXPECT_EQ(0, stats["forged_dropped"]);
        std::printf("%s: %.0f hash checks, %.0f bytes/s sent, %.0f received\n", path.c_str(),
                    stats["hash_checks"], stats["sent_bytes_per_s"], stats["received_bytes_per_s"]);
    }
}

INSTANTIATE_TEST_SUITE_P(HeavyLoss, LossTest, ::testing::Values(25, 30),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param) + "Percent";
                         });

// A stranger's machine on the link floods the waiting host, holds a
// connection that never says hello, floods the game in play while a
// spectator watches, and from the joiner's machine and the spectator's
// datagrams with their address, port and peer number carry a second of
// left and fire and ENet's own commands.
TEST_F(FaultTest, StrangersNeitherKeepTheJoinerOutNorDisturbTheGame)
{
    NetLab lab(root, 20, 0, 0);
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.add_stranger());
    auto stranger = [&](int machine, std::vector<std::string> args) {
        std::vector<std::string> command = lab.in(machine);
        command.insert(command.end(), {"python3", KREL_STRANGER});
        command.insert(command.end(), args.begin(), args.end());
        return command;
    };
    std::string host_stats = root.path() + "/host-stats";
    host(lab, {"--computer", "1", "--net-stats", host_stats});
    std::vector<std::string> listening = lab.in(1);
    listening.insert(listening.end(), {"ss", "-Hunl", "sport = :" + LAB_PORT});
    ASSERT_TRUE(wait_until([&] { return !run_tool(listening, "").out.empty(); }, START_MS, 100));

    std::string silent_out = root.path() + "/silent";
    std::string silent_command;
    for (const std::string &word : stranger(3, {"silent", HOST_ADDRESS, LAB_PORT, "8"}))
        silent_command += "'" + word + "' ";
    ASSERT_EQ(0,
              run_tool({"sh", "-c", silent_command + ">'" + silent_out + "' 2>&1 &"}, "").status);
    ASSERT_TRUE(wait_until([&] { return read_file(silent_out).find("connected") == 0; }, WAIT_MS))
        << read_file(silent_out);
    ToolResult flood = run_tool(stranger(3, {"flood", HOST_ADDRESS, LAB_PORT}), "", 30000);
    ASSERT_EQ(0, flood.status) << flood.out;

    Game &joiner = join(lab, *other, {"--computer", "2"});
    ASSERT_TRUE(joiner.wait_for_frames(START_MS)) << joiner.err();
    ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
    ASSERT_TRUE(lab.add_stranger(4));
    GameOptions watching;
    watching.wrapper = lab.in(4);
    watching.args = {"--watch", HOST_ADDRESS + ":" + LAB_PORT};
    Game &viewer = launch_on(add_machine(), watching);
    ASSERT_TRUE(viewer.wait_for_frames(START_MS)) << viewer.err();

    flood = run_tool(stranger(3, {"flood", HOST_ADDRESS, LAB_PORT}), "", 30000);
    ASSERT_EQ(0, flood.status) << flood.out;
    ToolResult forged =
        run_tool(stranger(2, {"forge", lab.device(2), HOST_ADDRESS, LAB_PORT}), "", 30000);
    ASSERT_EQ(0, forged.status) << forged.out;
    ASSERT_TRUE(wait_until(
        [&] {
            std::map<std::string, double> stats = read_stats(host_stats);
            return stats["forged_dropped"] >= 9 || !game->running();
        },
        WAIT_MS, 200))
        << "the forged datagrams were not counted as dropped";
    EXPECT_LE(200, read_stats(host_stats)["stranger_datagrams"]);
    forged =
        run_tool(stranger(4, {"forge", lab.stranger_device(4), HOST_ADDRESS, LAB_PORT}), "", 30000);
    ASSERT_EQ(0, forged.status) << forged.out;
    ASSERT_TRUE(wait_until(
        [&] { return read_stats(host_stats)["viewer_forged_dropped"] >= 9 || !game->running(); },
        WAIT_MS, 200))
        << "the datagrams forged as the spectator's were not counted as dropped";
    EXPECT_EQ(1, read_stats(host_stats)["viewers"]);
    ASSERT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(joiner.running()) << joiner.err();
    ASSERT_TRUE(viewer.running()) << viewer.err();
    // One game still: the hashes agree, and both stop at one picture.
    double checks = read_stats(host_stats)["hash_checks"];
    ASSERT_TRUE(wait_until([&] { return read_stats(host_stats)["hash_checks"] >= checks + 3; },
                           WAIT_MS, 200));
    expect_same_pause(*game, joiner, "after-strangers");
    Image players = game->capture();
    ASSERT_TRUE(wait_until([&] { return paused(viewer); }, WAIT_MS)) << viewer.err();
    EXPECT_EQ(0, pixels_unlike(players, viewer.capture())) << "the spectator shows otherwise";
}

} // namespace
} // namespace e2e
