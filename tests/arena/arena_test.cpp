// Short headless arena matches, each a few minutes of game time, that
// guard what the computer pilot's levels must keep: level 5 is not beaten
// by the plain styles a player finds first, each level beats the one
// below, and no level sits on its hands.
#include <gtest/gtest.h>

#include <vector>

#include "baselines.h"
#include "core/controls.h"
#include "match.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "support.h"

namespace {

class ArenaTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, test_game_data());
        ASSERT_EQ(0, init_objects());
        init_trig_tables();
    }

    void TearDown() override
    {
        free_objects();
        reset_seats();
    }

    static ARENA_PILOT level(int n)
    {
        return {"level" + std::to_string(n), n, 0, 0};
    }
};

const uint32_t MINUTES = 60000;

// The circler, the kiter, the chaser and the leading chaser flying the
// fighter: the level 5 cruiser scores three times as often as the first
// two do and five times as often as the chasers, whose streams of pairs
// it must not sit in, and often enough that the match is no standoff.
// The leading chaser's matches are short and close, so nine seeds'
// kills are pooled.
TEST_F(ArenaTest, LevelFiveCruiserBeatsThePlainStyles)
{
    const struct {
        ARENA_PILOT style;
        int times;
        uint32_t seeds;
    } cases[] = {
        {{"circler", 0, BASELINE_CIRCLER, 0}, 3, 1},
        {{"kiter200", 0, BASELINE_KITER, 200}, 3, 1},
        {{"chaser", 0, BASELINE_CHASER, 0}, 5, 1},
        {{"leadchaser", 0, BASELINE_LEADING_CHASER, 0}, 5, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style.name);
        int32_t kills[2] = {0, 0};
        for (uint32_t seed = 1; seed <= c.seeds; seed++) {
            MATCH_RESULT r = play_match(c.style, level(5), 4 * MINUTES, seed);
            kills[0] += r.kills[0];
            kills[1] += r.kills[1];
            EXPECT_GE(r.kills[1], 8) << "a standoff at seed " << seed;
        }
        EXPECT_GE(kills[1], c.times * kills[0]) << kills[0] << " : " << kills[1];
    }
}

// Each level beats the one below flying either ship: the fighter alone
// wins more between equals, so the two ways round are told apart. Level
// 5 flying the fighter still leaves the level 4 cruiser more than 15
// kills in 100, over a match long enough for that not to be luck.
TEST_F(ArenaTest, EachLevelBeatsTheOneBelowFlyingEitherShip)
{
    for (int n = 1; n < 5; n++) {
        SCOPED_TRACE(testing::Message() << "level " << n + 1 << " against " << n);
        MATCH_RESULT higher_fighter = play_match(level(n + 1), level(n), 4 * MINUTES, 1);
        MATCH_RESULT higher_cruiser = play_match(level(n), level(n + 1), 4 * MINUTES, 1);
        EXPECT_GT(higher_fighter.kills[0], higher_fighter.kills[1]) << "flying the fighter";
        EXPECT_GT(higher_cruiser.kills[1], higher_cruiser.kills[0]) << "flying the cruiser";
    }
    MATCH_RESULT top = play_match(level(5), level(4), 20 * MINUTES, 1);
    EXPECT_LT(top.kills[0], 0.85 * (top.kills[0] + top.kills[1]))
        << "level 5 fighter " << top.kills[0] << " : level 4 cruiser " << top.kills[1];
}

// On a machine whose frames come at 60 a second each ship and shot moves
// once a frame: ships a third slower, shots a quarter as fast as at full
// pace, and slower than the ships. The level 2 pair still score on each
// other, which pilots that lead their shots at the full pace's steps
// hardly ever do (5 : 5 over the three seeds), and level 5 still scores
// freely on the chaser and the kiter, who fly onto its shots: aiming
// where its slow shots would meet them, it hardly scores at all. Its
// fighter closes in on the circling cruiser, out of whose reach a pilot
// that sits in full reverse scores nothing, and on the cruiser that sits
// still, whose pace, never seen, is that of the same frames; at 125
// frames a second its cruiser turns round on the sitter from coasting in
// full reverse out of its shells' reach.
TEST_F(ArenaTest, PilotsStillScoreWhenFramesComeSlowly)
{
    const double frame_ms = 1000.0 / 60;
    int32_t pair[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 3; seed++) {
        MATCH_RESULT r =
            play_match(level(2), level(2), 5 * MINUTES, seed, "", RECORD_HEADER(), frame_ms);
        pair[0] += r.kills[0];
        pair[1] += r.kills[1];
    }
    EXPECT_GE(pair[0], 12) << "the level 2 pair, " << pair[0] << " : " << pair[1];
    EXPECT_GE(pair[1], 12) << "the level 2 pair, " << pair[0] << " : " << pair[1];

    // Level 5 against a style, seed 1, 5 minutes: the kills it must make.
    const struct {
        ARENA_PILOT style;
        int side; // level 5's ship
        double frame_ms;
        int32_t kills;
    } styles[] = {
        {{"chaser", 0, BASELINE_CHASER, 0}, 0, frame_ms, 30},
        {{"kiter200", 0, BASELINE_KITER, 200}, 1, frame_ms, 30},
        {{"circler", 0, BASELINE_CIRCLER, 0}, 0, frame_ms, 15},
        {{"sitter", 0, BASELINE_SITTER, 0}, 0, frame_ms, 30},
        {{"sitter", 0, BASELINE_SITTER, 0}, 1, 8, 30},
    };
    for (const auto &c : styles) {
        SCOPED_TRACE(testing::Message()
                     << "level 5 flying the " << (c.side ? "cruiser" : "fighter") << " on the "
                     << c.style.name << ", frames of " << c.frame_ms << " ms");
        const ARENA_PILOT fighter = c.side ? c.style : level(5);
        const ARENA_PILOT cruiser = c.side ? level(5) : c.style;
        MATCH_RESULT r =
            play_match(fighter, cruiser, 5 * MINUTES, 1, "", RECORD_HEADER(), c.frame_ms);
        EXPECT_GE(r.kills[c.side], c.kills) << r.kills[1 - c.side] << " lost";
    }
}

// A person rarely lets go of every key, nor swaps hands back and forth:
// at every level, flying either ship, the pilot holds nothing at all for
// less than a quarter of the time its ship flies, and presses the other
// thrust or the other turn from its last fewer than 3 times a second.
// Also the level 5 cruiser against the kiter that keeps as far off as the
// field allows, about halfway round it either way, weaving as the
// nearest way round to the cruiser changes sides (the kiter's own habits
// are not the pilot's to mend).
TEST_F(ArenaTest, NoLevelSitsOnItsHandsOrDithers)
{
    struct PAIRING {
        ARENA_PILOT pilots[2];
        bool judged[2]; // whose habits count, fighter first
    };
    std::vector<PAIRING> pairings;
    for (int n = 1; n <= 5; n++)
        pairings.push_back({{level(n), level(n)}, {true, true}});
    pairings.push_back({{{"kiter400", 0, BASELINE_KITER, 400}, level(5)}, {false, true}});
    for (const PAIRING &p : pairings) {
        SCOPED_TRACE(p.pilots[0].name + " against " + p.pilots[1].name);
        MATCH_RESULT r = play_match(p.pilots[0], p.pilots[1], 2 * MINUTES, 1);
        for (int side = 0; side < 2; side++) {
            if (!p.judged[side])
                continue;
            SCOPED_TRACE(side == 0 ? "fighter" : "cruiser");
            const CONTROL_HABITS &h = r.habits[side];
            ASSERT_GT(h.flying_ms, 0u);
            EXPECT_LT(h.idle_ms, h.flying_ms / 4);
            double seconds = h.flying_ms / 1000.0;
            EXPECT_LT(h.thrust_flips / seconds, 3);
            EXPECT_LT(h.turn_flips / seconds, 3);
        }
    }
}

} // namespace
