#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "chase.h"
#include "core/controls.h"
#include "data/resources.h"
#include "net/rollback.h"
#include "net/snapshot.h"
#include "object_fixture.h"
#include "objects/world_step.h"

namespace {

// A sound by the millisecond that made it and its sample.
typedef std::pair<uint32_t, int> SOUND;
std::vector<SOUND> sounds_heard;

void hear(int sample, int)
{
    sounds_heard.push_back({game_clock.load(), sample});
}

std::map<SOUND, int> count_sounds(const std::vector<SOUND> &sounds)
{
    std::map<SOUND, int> counts;
    for (const SOUND &s : sounds)
        counts[s]++;
    return counts;
}

class RollbackTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        sounds_heard.clear();
        game_sound = hear;
    }

    void TearDown() override
    {
        stop_rollback();
        game_sound = play_sound_at;
        ObjectFixture::TearDown();
    }
};

// A game played straight through the world step, without rollback: the
// controls each player held, the state hash after every millisecond, the
// milliseconds that made a sound, and what happened.
struct CHASE_GAME {
    std::vector<unsigned char> controls[2];
    std::vector<uint64_t> hashes;
    std::vector<SOUND> sounds;
    uint32_t first_kill = 0;
    uint32_t first_explosion = 0;
    uint32_t first_respawn = 0;
};

const unsigned SEED = 12345;
const uint32_t LENGTH = 9000;

const CHASE_GAME &chase_game(int delay)
{
    static std::map<int, CHASE_GAME> games;
    auto found = games.find(delay);
    if (found != games.end())
        return found->second;

    CHASE_GAME game;
    EXPECT_EQ(0, start_rollback(0, SEED, delay));
    sounds_heard.clear();
    game.hashes.push_back(game_state_hash());
    for (int p = 0; p < 2; p++)
        game.controls[p].push_back(0);
    for (uint32_t ms = 1; ms <= LENGTH; ms++) {
        bool ships_missing = !ship1 || !ship2;
        for (int p = 0; p < 2; p++) {
            // Its ship gone, it asks for it back in bursts.
            unsigned char respawn = ms % 400 >= 200 ? CONTROL_RESPAWN : 0;
            unsigned char held = ms <= uint32_t(delay) ? 0 : chase(p, respawn);
            game.controls[p].push_back(held);
            player_controls[p].held = held;
        }
        step_world(ms);
        game.hashes.push_back(game_state_hash());
        if (!game.first_kill && kills1 + kills2 > 0)
            game.first_kill = ms;
        for (OBJECT *o = object_list.first; o; o = o->next)
            if (!game.first_explosion && o->kind == OBJ_EXPLOSION)
                game.first_explosion = ms;
        if (!game.first_respawn && ships_missing && ship1 && ship2)
            game.first_respawn = ms;
    }
    game.sounds = sounds_heard;
    sounds_heard.clear();
    stop_rollback();
    return games[delay] = game;
}

void expect_eventful(const CHASE_GAME &game)
{
    ASSERT_GT(game.first_kill, 0u) << "the chase never killed a ship";
    ASSERT_GT(game.first_explosion, 0u);
    ASSERT_GT(game.first_respawn, game.first_kill);
    ASSERT_FALSE(game.sounds.empty());
}

TEST_F(RollbackTest, SharedRandomNumbersComeBackWithTheSnapshot)
{
    seed_shared_random(99);
    GAME_SNAPSHOT snap;
    save_snapshot(&snap);
    std::vector<int> first;
    for (int i = 0; i < 40; i++)
        first.push_back(rand());
    GAME_SNAPSHOT later;
    save_snapshot(&later);
    EXPECT_NE(snapshot_hash(&snap), snapshot_hash(&later)) << "draws leave the hash alone";

    ASSERT_EQ(0, restore_snapshot(&snap));
    std::vector<int> again;
    for (int i = 0; i < 40; i++)
        again.push_back(rand());
    EXPECT_EQ(first, again);

    // The same seed gives the same numbers, whatever was drawn before it.
    seed_shared_random(99);
    std::vector<int> reseeded;
    for (int i = 0; i < 40; i++)
        reseeded.push_back(rand());
    EXPECT_EQ(first, reseeded);
}

TEST_F(RollbackTest, RestoreRebuildsListShipsAndCountsWhateverIsLiveNow)
{
    ASSERT_EQ(0, start_rollback(0, SEED, 0));
    game_clock = 40;
    create_object(OBJ_SHOT1, 100, 200, 3);
    create_object(OBJ_EXPLOSION, 300, 400, 5);
    kills1 = 2;
    kills2 = 7;
    GAME_SNAPSHOT snap;
    save_snapshot(&snap);
    uint64_t saved = game_state_hash();
    std::vector<int> kinds;
    for (OBJECT *o : listed())
        kinds.push_back(o->kind);

    // Fewer objects live than saved, more, none, and out of memory.
    struct {
        const char *name;
        int extra_shots;
        bool remove_all;
        int failing_malloc;
    } cases[] = {
        {"ship lost", 0, false, 0},
        {"battle grew", 30, false, 0},
        {"list emptied", 0, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove_object(ship1);
        ship1 = nullptr;
        for (int i = 0; i < c.extra_shots; i++)
            create_object(OBJ_SHOT2, i * 10, 0, 0);
        while (c.remove_all && object_list.first)
            remove_object(object_list.first);
        ship2 = nullptr;
        kills1 = kills2 = 0;
        game_clock = 999;
        rand();

        ASSERT_EQ(0, restore_snapshot(&snap));
        EXPECT_EQ(saved, game_state_hash());
        std::vector<int> now;
        for (OBJECT *o : listed())
            now.push_back(o->kind);
        EXPECT_EQ(kinds, now);
        ASSERT_NE(nullptr, ship1);
        ASSERT_NE(nullptr, ship2);
        EXPECT_EQ(OBJ_SHIP1, ship1->kind);
        EXPECT_EQ(OBJ_SHIP2, ship2->kind);
        EXPECT_EQ(7, kills2);
        EXPECT_EQ(40u, game_clock.load());
    }

    while (object_list.first)
        remove_object(object_list.first);
    fail_nth_allocation(3);
    EXPECT_EQ(-1, restore_snapshot(&snap));
    stop_failing_allocations();
    EXPECT_EQ(2u, listed().size()) << "what could be made stays linked";
}

// A save at each of these points, then other controls for a while, then
// the save restored and the recorded controls replayed: every hash after
// it as in the straight game.
TEST_F(RollbackTest, ReplayFromASnapshotReachesTheSameStateAcrossKillsAndRespawns)
{
    const CHASE_GAME &game = chase_game(0);
    expect_eventful(game);
    const uint32_t points[] = {0, game.first_kill - 30, game.first_explosion + 20,
                               game.first_respawn - 5, LENGTH - 500};
    for (uint32_t point : points) {
        SCOPED_TRACE(point);
        ASSERT_EQ(0, start_rollback(0, SEED, 0));
        for (uint32_t ms = 1; ms <= point; ms++) {
            for (int p = 0; p < 2; p++)
                player_controls[p].held = game.controls[p][ms];
            step_world(ms);
        }
        GAME_SNAPSHOT snap;
        save_snapshot(&snap);
        ASSERT_EQ(game.hashes[point], snapshot_hash(&snap));

        for (uint32_t ms = point + 1; ms <= point + 700; ms++) {
            player_controls[0].held = CONTROL_FIRE | CONTROL_RESPAWN | CONTROL_LEFT;
            player_controls[1].held = CONTROL_FORWARD | CONTROL_RESPAWN;
            step_world(ms);
        }
        ASSERT_EQ(0, restore_snapshot(&snap));
        uint32_t end = std::min(LENGTH, point + 3000);
        for (uint32_t ms = point + 1; ms <= end; ms++) {
            for (int p = 0; p < 2; p++)
                player_controls[p].held = game.controls[p][ms];
            step_world(ms);
            ASSERT_EQ(game.hashes[ms], game_state_hash()) << "at " << ms;
        }
    }
}

// How late the other player's controls for a millisecond arrive, in
// milliseconds of this game: a base and a spread that also reorders them.
struct LINK_CASE {
    const char *name;
    int local_player;
    int delay;
    uint32_t base_lag;
    uint32_t jitter;
};

uint32_t lag(const LINK_CASE &c, uint32_t ms)
{
    return c.base_lag + (c.jitter ? (ms * 2654435761u >> 7) % c.jitter : 0);
}

// The other player's controls come late, so this game runs on predictions
// and rolls back; each millisecond it calls confirmed must have the
// straight game's hash, and it ends in the straight game's state. Every
// sound of the straight game is heard, and none twice: a replay plays only
// what the prediction missed.
TEST_F(RollbackTest, LateInputsRollBackToTheGameThatHadThemInTime)
{
    const LINK_CASE cases[] = {
        {"next millisecond", 0, 0, 1, 0},
        {"150 ms round trip, host", 0, 0, 75, 0},
        {"150 ms with jitter and delay, joiner", 1, 3, 60, 40},
        {"almost the window behind", 0, 2, ROLLBACK_WINDOW - 3, 0},
    };
    bool heard_in_replay = false;
    for (const LINK_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const CHASE_GAME &game = chase_game(c.delay);
        expect_eventful(game);
        int local = c.local_player;
        int remote = 1 - local;
        ASSERT_EQ(0, start_rollback(local, SEED, c.delay));
        // Arrival time of each of the other's milliseconds: it sent the
        // controls for ms one step and the delay ahead of stepping it.
        std::multimap<uint32_t, uint32_t> arrivals;
        for (uint32_t ms = c.delay + 1; ms <= LENGTH; ms++)
            arrivals.emplace(ms - c.delay - 1 + lag(c, ms), ms);

        sounds_heard.clear();
        uint32_t checked = 0;
        uint32_t waits = 0;
        for (uint32_t now = 0; now < 3 * LENGTH && rollback_present() < LENGTH; now++) {
            while (!arrivals.empty() && arrivals.begin()->first <= now) {
                uint32_t ms = arrivals.begin()->second;
                arrivals.erase(arrivals.begin());
                ASSERT_EQ(ROLLBACK_OK, add_remote_input(ms, game.controls[remote][ms]));
            }
            size_t heard = sounds_heard.size();
            ASSERT_EQ(ROLLBACK_OK, settle_rollback());
            heard_in_replay |= sounds_heard.size() != heard;

            for (; checked < rollback_confirmed(); checked++) {
                uint64_t hash = 0;
                ASSERT_TRUE(rollback_hash(checked + 1, &hash));
                ASSERT_EQ(game.hashes[checked + 1], hash) << "at " << checked + 1;
            }

            uint32_t want = rollback_present() + 1 + c.delay;
            if (want <= LENGTH) {
                ASSERT_EQ(want, add_local_input(game.controls[local][want]));
            }
            ROLLBACK_RESULT result = advance_rollback();
            ASSERT_TRUE(result == ROLLBACK_OK || result == ROLLBACK_WAIT) << result;
            waits += result == ROLLBACK_WAIT;
        }
        ASSERT_EQ(LENGTH, rollback_present());
        while (!arrivals.empty()) {
            ASSERT_EQ(ROLLBACK_OK,
                      add_remote_input(arrivals.begin()->second,
                                       game.controls[remote][arrivals.begin()->second]));
            arrivals.erase(arrivals.begin());
        }
        ASSERT_EQ(ROLLBACK_OK, settle_rollback());
        EXPECT_EQ(LENGTH, rollback_confirmed());
        EXPECT_EQ(game.hashes[LENGTH], game_state_hash());

        ROLLBACK_STATS stats = rollback_stats();
        EXPECT_GT(stats.rollbacks, 0u);
        EXPECT_LE(stats.longest, c.base_lag + c.jitter);
        // One pass makes a ship's gun sound once in a millisecond, and
        // the explosion once for each ship.
        std::map<SOUND, int> heard = count_sounds(sounds_heard);
        for (const auto &[sound, times] : count_sounds(game.sounds))
            EXPECT_GE(heard[sound], times) << "sample " << sound.second << " at " << sound.first;
        for (const auto &[sound, times] : heard)
            EXPECT_LE(times, sound.second == SND_EXPLOSION ? 2 : 1)
                << "sample " << sound.second << " at " << sound.first;
        EXPECT_EQ(c.base_lag + c.jitter >= ROLLBACK_WINDOW - 1, waits > 0);
        stop_rollback();
    }
    EXPECT_TRUE(heard_in_replay) << "no replay found a sound the prediction missed";
}

TEST_F(RollbackTest, InputsOutsideWhatCanHappenAreRefused)
{
    ASSERT_EQ(-1, start_rollback(2, SEED, 0));
    ASSERT_EQ(-1, start_rollback(0, SEED, ROLLBACK_MAX_DELAY + 1));
    ASSERT_EQ(0, start_rollback(1, SEED, 2));

    // The delay's first milliseconds are known as nothing held.
    EXPECT_EQ(0u, rollback_confirmed());
    EXPECT_EQ(ROLLBACK_REPEAT, add_remote_input(2, 0));
    EXPECT_EQ(ROLLBACK_CONFLICT, add_remote_input(1, CONTROL_FIRE));
    EXPECT_EQ(ROLLBACK_STALE, add_remote_input(0, 0));
    EXPECT_EQ(ROLLBACK_TOO_FAR, add_remote_input(2 * ROLLBACK_WINDOW + 1, 0));

    // Local controls at most the delay past the next step.
    EXPECT_EQ(3u, add_local_input(CONTROL_LEFT));
    EXPECT_EQ(0u, add_local_input(CONTROL_RIGHT));
    EXPECT_EQ(CONTROL_LEFT, rollback_controls(3, 1));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ROLLBACK_OK, advance_rollback());
    EXPECT_EQ(ROLLBACK_NO_INPUT, advance_rollback());
    EXPECT_EQ(3u, rollback_present());

    EXPECT_EQ(ROLLBACK_OK, add_remote_input(5, CONTROL_FIRE));
    EXPECT_EQ(ROLLBACK_REPEAT, add_remote_input(5, CONTROL_FIRE));
    EXPECT_EQ(ROLLBACK_CONFLICT, add_remote_input(5, 0));
    EXPECT_EQ(2u, rollback_confirmed()) << "the gap at 3 holds confirmation back";
    uint64_t hash;
    EXPECT_TRUE(rollback_hash(2, &hash));
    EXPECT_FALSE(rollback_hash(3, &hash));

    // Nothing more from the other player: the game runs the window ahead
    // of its last known controls, then waits for them.
    for (uint32_t steps = 0; steps < 2 * ROLLBACK_WINDOW; steps++) {
        add_local_input(0);
        if (advance_rollback() != ROLLBACK_OK)
            break;
    }
    EXPECT_EQ(ROLLBACK_WAIT, advance_rollback());
    EXPECT_EQ(2u + ROLLBACK_WINDOW - 1, rollback_present());
    EXPECT_EQ(ROLLBACK_OK, add_remote_input(3, CONTROL_RIGHT));
    EXPECT_EQ(ROLLBACK_OK, add_remote_input(4, 0));
    EXPECT_EQ(5u, rollback_confirmed());
    EXPECT_EQ(CONTROL_FIRE, rollback_controls(rollback_present() + 1, 0))
        << "predicted as the last known";
    EXPECT_EQ(ROLLBACK_OK, advance_rollback()) << "the replay reached back to 2";
    EXPECT_EQ(1u, rollback_stats().rollbacks);
    EXPECT_EQ(uint32_t(ROLLBACK_WINDOW - 1), rollback_stats().longest);
    EXPECT_EQ(CONTROL_RIGHT, rollback_controls(3, 0));
}

} // namespace
