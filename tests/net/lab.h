// The lab the network tests share: two namespaces joined through
// netlab.sh, and the figures a game keeps with --net-stats.
#ifndef KREL_NET_LAB_H
#define KREL_NET_LAB_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"
#include "two_machines.h"

namespace e2e {

// The two namespaces and what joins them, taken away when the test ends
// however it ends.
class NetLab {
  public:
    NetLab(const TempDir &root, int delay_ms, int jitter_ms, int loss_percent)
        : dir_(root.path() + "/netlab"), tag_("k" + std::to_string(getpid()))
    {
        ToolResult up = run_tool({"sh", KREL_NETLAB, "up", dir_, tag_, std::to_string(delay_ms),
                                  std::to_string(jitter_ms), std::to_string(loss_percent)},
                                 "", 30000);
        ok_ = up.status == 0;
        EXPECT_TRUE(ok_) << "netlab up: " << up.out;
    }
    ~NetLab()
    {
        run_tool({"sh", KREL_NETLAB, "down", dir_}, "", 30000);
    }
    NetLab(const NetLab &) = delete;
    NetLab &operator=(const NetLab &) = delete;

    bool ok() const
    {
        return ok_;
    }
    std::vector<std::string> in(int machine) const
    {
        return {"ip", "netns", "exec", tag_ + "n" + std::to_string(machine)};
    }
    bool cut() const
    {
        return run_tool({"sh", KREL_NETLAB, "cut", dir_}, "").status == 0;
    }
    // Machine n (3 to 20), a stranger to the game at 10.77.0.n.
    bool add_stranger(int machine = 3) const
    {
        return run_tool({"sh", KREL_NETLAB, "stranger", dir_, std::to_string(machine)}, "", 30000)
                   .status == 0;
    }
    std::string device(int machine) const
    {
        return tag_ + "a" + std::to_string(machine);
    }
    std::string stranger_device(int machine) const
    {
        return tag_ + "s" + std::to_string(machine);
    }
    // From now on, loss_percent of the datagrams lost each way.
    bool lose(int loss_percent) const
    {
        return run_tool({"sh", KREL_NETLAB, "lose", dir_, std::to_string(loss_percent)}, "")
                   .status == 0;
    }

    // The link back as it was before the cut.
    bool mend() const
    {
        return run_tool({"sh", KREL_NETLAB, "mend", dir_}, "").status == 0;
    }

  private:
    std::string dir_;
    std::string tag_;
    bool ok_ = false;
};

// Name and value a line, as --net-stats writes them; empty while the
// file is not there.
inline std::map<std::string, double> read_stats(const std::string &path)
{
    std::map<std::string, double> stats;
    std::istringstream lines(read_file(path));
    std::string name;
    double value;
    while (lines >> name >> value)
        stats[name] = value;
    return stats;
}

// Both machines have played game_ms of game time, by their figures.
inline bool both_played(const std::string (&stats)[2], double game_ms)
{
    return read_stats(stats[0])["game_ms"] >= game_ms && read_stats(stats[1])["game_ms"] >= game_ms;
}

const std::string LAB_PORT = "28100";
const std::string HOST_ADDRESS = "10.77.0.1";

// Two machines' X servers; the host in the lab's first namespace, the
// joiner in its second.
class LabTest : public TwoMachineTest {
  protected:
    Game &host(const NetLab &lab, std::vector<std::string> args = {},
               std::vector<std::string> env = {})
    {
        GameOptions options;
        options.wrapper = lab.in(1);
        options.args = {"--host", LAB_PORT};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = env;
        return launch(options);
    }

    Game &join(const NetLab &lab, OtherMachine &machine, std::vector<std::string> args = {},
               std::vector<std::string> env = {})
    {
        GameOptions options;
        options.wrapper = lab.in(2);
        options.args = {"--join", HOST_ADDRESS + ":" + LAB_PORT};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.env = env;
        return launch_on(machine, options);
    }

    // Computer pilots on both machines, each writing its network figures
    // to its own stats file; both are playing when this returns without a
    // fatal failure.
    void start_computer_pilots(const NetLab &lab, const std::string (&stats)[2], Game **joiner,
                               std::vector<std::string> host_env = {},
                               std::vector<std::string> join_env = {})
    {
        host(lab, {"--computer", "1", "--net-stats", stats[0]}, host_env);
        *joiner = &join(lab, *other, {"--computer", "2", "--net-stats", stats[1]}, join_env);
        ASSERT_TRUE(game->wait_for_frames(START_MS)) << game->err();
        ASSERT_TRUE((*joiner)->wait_for_frames(START_MS)) << (*joiner)->err();
    }

    // The joiner quits with Esc: both end well, the host saying why.
    void expect_joiner_leaves(Game &joiner)
    {
        joiner.key_down("Escape");
        ASSERT_TRUE(joiner.wait_exit(WAIT_MS));
        ASSERT_TRUE(game->wait_exit(WAIT_MS));
        EXPECT_EQ(0, joiner.exit_code());
        EXPECT_EQ("", joiner.err());
        EXPECT_EQ(0, game->exit_code());
        EXPECT_EQ("krel: the other player left\n", game->err());
    }
};

} // namespace e2e

#endif
