// Network games that keep real time: two computer pilots between two
// namespaces, on slow machines, over long round trips, and through a
// stopped game and a cut link; each ends in agreement with the pace of
// game time to wall time within half a percent, and no stretch of game
// played faster than real time after a stall.
#include <csignal>
#include <vector>

#include "harness.h"
#include "lab.h"

namespace e2e {
namespace {

// Pace is measured from here on, once the two clocks have met.
const double SETTLED_MS = 5000;
const double MEASURED_MS = 12000;
// Far inside the faults this guards (a pace of 0.06 to 0.8 at slow frames
// or long links) and wide enough for a loaded machine; the 0.5 % target
// is a benchmark figure (bench/net_table.sh), not a timed test.
const double PACE_TOLERANCE = 0.02;
// The stats file is written each fifth of a second and after a frame's
// steps, so two readings a second apart may be this far off real time.
const double READING_SLACK_MS = 40;

enum STALL { NO_STALL, STOP_JOINER, CUT_LINK };

struct TIMING_CASE {
    const char *name;
    int delay_ms, jitter_ms;          // each way
    int host_frame_ms, join_frame_ms; // 0: flat out
    STALL stall;
    int stall_ms;
};

const TIMING_CASE CASES[] = {
    {"HostAt30FramesASecond", 5, 1, 33, 0, NO_STALL, 0},
    {"JoinerAt60FramesASecond", 5, 1, 0, 16, NO_STALL, 0},
    {"BothAt30FramesASecond", 5, 1, 33, 33, NO_STALL, 0},
    {"BothAt60FramesASecond", 5, 1, 16, 16, NO_STALL, 0},
    {"RoundTrip300", 150, 10, 0, 0, NO_STALL, 0},
    {"RoundTrip900At60FramesASecond", 450, 10, 16, 16, NO_STALL, 0},
    {"JoinerStoppedTwoSeconds", 20, 2, 0, 0, STOP_JOINER, 2000},
    {"LinkCutThreeSeconds", 20, 2, 16, 0, CUT_LINK, 3000},
};

void PrintTo(const TIMING_CASE &c, std::ostream *out)
{
    *out << c.name;
}

struct READING {
    double wall, game;
};

// Game time over wall time between the first reading from `from` of game
// time on and the last.
double pace_since(const std::vector<READING> &readings, double from)
{
    const READING *first = nullptr;
    for (const READING &r : readings)
        if (!first && r.game >= from)
            first = &r;
    const READING &last = readings.back();
    if (!first || last.wall <= first->wall)
        return 0;
    return (last.game - first->game) / (last.wall - first->wall);
}

// The most game played beyond real time and the tolerance over any second
// or more of wall time after wall time `after`.
double most_ahead_of_real_time(const std::vector<READING> &readings, double after)
{
    double most = 0;
    for (size_t i = 0; i < readings.size(); i++) {
        if (readings[i].wall < after)
            continue;
        for (size_t j = i + 1; j < readings.size(); j++) {
            double wall = readings[j].wall - readings[i].wall;
            if (wall >= 1000)
                most = std::max(most,
                                readings[j].game - readings[i].game - wall * (1 + PACE_TOLERANCE));
        }
    }
    return most;
}

class TimingTest : public LabTest, public testing::WithParamInterface<TIMING_CASE> {
  protected:
    static std::vector<std::string> frame_time(int ms)
    {
        if (ms == 0)
            return {};
        return {std::string("LD_PRELOAD=") + KREL_SLOW_FRAMES,
                "KREL_FRAME_MS=" + std::to_string(ms)};
    }
};

TEST_P(TimingTest, KeepsRealTimeAndAgreement)
{
    const TIMING_CASE &c = GetParam();
    NetLab lab(root, c.delay_ms, c.jitter_ms, 0);
    ASSERT_TRUE(lab.ok());
    const std::string paths[2] = {root.path() + "/host-stats", root.path() + "/join-stats"};
    Game *playing = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_computer_pilots(lab, paths, &playing, frame_time(c.host_frame_ms),
                                                  frame_time(c.join_frame_ms)));
    Game &joiner = *playing;

    // Readings of each machine's own wall and game time, as it wrote them.
    std::vector<READING> readings[2];
    double stall_starts_at = c.stall == NO_STALL ? 0 : SETTLED_MS;
    double stalled_wall = 0, resumed_wall = 0; // the host's wall time
    auto stall_clock = std::chrono::steady_clock::now();
    bool stalled = false, resumed = false;
    double end = SETTLED_MS + MEASURED_MS + (c.stall == NO_STALL ? 0 : c.stall_ms + SETTLED_MS);
    auto read_both = [&] {
        for (int m = 0; m < 2; m++) {
            std::map<std::string, double> stats = read_stats(paths[m]);
            if (stats.count("wall_ms") &&
                (readings[m].empty() || stats["wall_ms"] > readings[m].back().wall))
                readings[m].push_back({stats["wall_ms"], stats["game_ms"]});
        }
        if (readings[0].empty() || readings[1].empty())
            return false;
        if (c.stall != NO_STALL && !stalled && readings[0].back().game >= stall_starts_at) {
            stalled = true;
            stalled_wall = readings[0].back().wall;
            stall_clock = std::chrono::steady_clock::now();
            if (c.stall == STOP_JOINER)
                EXPECT_EQ(0, kill(joiner.pid(), SIGSTOP));
            else
                EXPECT_TRUE(lab.cut());
        }
        auto stall_took = std::chrono::steady_clock::now() - stall_clock;
        if (stalled && !resumed && stall_took >= std::chrono::milliseconds(c.stall_ms)) {
            resumed = true;
            resumed_wall = readings[0].back().wall;
            if (c.stall == STOP_JOINER)
                EXPECT_EQ(0, kill(joiner.pid(), SIGCONT));
            else
                EXPECT_TRUE(lab.mend());
        }
        return (readings[0].back().game >= end && readings[1].back().game >= end) ||
               !game->running() || !joiner.running();
    };
    bool finished = wait_until(read_both, static_cast<int>(end * 2 + 30000), 100);
    if (stalled && !resumed && c.stall == STOP_JOINER)
        kill(joiner.pid(), SIGCONT);
    ASSERT_TRUE(finished) << "game time did not reach " << end;
    ASSERT_TRUE(game->running()) << game->err();
    ASSERT_TRUE(joiner.running()) << joiner.err();

    for (int m = 0; m < 2; m++) {
        SCOPED_TRACE(m == 0 ? "host" : "joiner");
        const std::vector<READING> &r = readings[m];
        double from = c.stall == NO_STALL ? SETTLED_MS : stall_starts_at + SETTLED_MS;
        EXPECT_NEAR(1.0, pace_since(r, from), PACE_TOLERANCE);
        if (c.stall != NO_STALL) {
            // Each machine's own wall clock: the joiner's began a little
            // apart from the host's, which the slack covers.
            double after = m == 0 ? resumed_wall : resumed_wall - 1000;
            EXPECT_GE(READING_SLACK_MS, most_ahead_of_real_time(r, after))
                << "a stretch of game faster than real time after the stall";
            // The stall is not made up: the game lost it.
            const READING &last = r.back();
            EXPECT_LE(last.game, last.wall - 0.8 * (resumed_wall - stalled_wall));
        }
        std::map<std::string, double> stats = read_stats(paths[m]);
        EXPECT_LE((end - 1000) / 1000, stats["hash_checks"]) << "a check a second of game time";
    }

    expect_joiner_leaves(joiner);
}

INSTANTIATE_TEST_SUITE_P(Lab, TimingTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<TIMING_CASE> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
