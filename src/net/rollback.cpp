#include "net/rollback.h"

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/controls.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"

// Inputs are kept from the oldest snapshot's millisecond to the furthest
// the other player can be ahead (its own window plus both delays), which
// this ring holds with room to spare.
static const uint32_t INPUT_RING = 4 * ROLLBACK_WINDOW;
static const uint32_t NO_MS = UINT32_MAX;

struct INPUT {
    uint32_t ms; // NO_MS: unknown
    unsigned char controls;
};

// The state after stepping a millisecond, the controls it was stepped
// with, predictions included, and the sounds it has let be heard in any
// of its passes, so that a replay plays only what no pass played before.
enum { HEARD_MAX = 8 };

struct STEP {
    GAME_SNAPSHOT snap;
    unsigned char used[2];
    unsigned char heard_count;
    int heard[HEARD_MAX];
};

struct ROLLBACK {
    bool running = false;
    bool lost = false; // a restore failed: nothing can be stepped any more
    int local = 0;
    int remote = 1;
    uint32_t delay = 0;
    uint32_t present = 0;
    uint32_t local_newest = 0;
    uint32_t remote_known = 0; // the other's controls are known up to here
    uint32_t replay_from = 0;  // 0: nothing to redo
    std::vector<INPUT> inputs[2];
    std::vector<STEP> steps;
    ROLLBACK_STATS stats = {};
    void (*speaker)(int sample, int x) = nullptr; // where heard sounds go
    int made[HEARD_MAX];                          // this pass's, in order
    int made_count = 0;
};

static ROLLBACK rb;

static INPUT &input_slot(int player, uint32_t ms)
{
    return rb.inputs[player][ms % INPUT_RING];
}

static bool known(int player, uint32_t ms)
{
    return input_slot(player, ms).ms == ms;
}

static void record(int player, uint32_t ms, unsigned char controls)
{
    input_slot(player, ms) = {ms, controls};
}

static STEP &step_slot(uint32_t ms)
{
    return rb.steps[ms % ROLLBACK_WINDOW];
}

static unsigned char controls_for(int player, uint32_t ms)
{
    if (known(player, ms))
        return input_slot(player, ms).controls;
    // The other player is predicted to hold what they held last.
    uint32_t last = player == rb.remote ? rb.remote_known : rb.local_newest;
    return known(player, last) ? input_slot(player, last).controls : 0;
}

static int occurrences(const int *samples, int count, int sample)
{
    return static_cast<int>(std::count(samples, samples + count, sample));
}

// A pass that makes a sound as often as an earlier pass of the same
// millisecond did keeps quiet: it was heard. One beyond that is new, say
// the other player's first shot that the prediction missed, and is heard
// now, late by the replay's length.
static void rollback_sound(int sample, int x)
{
    STEP &step = step_slot(game_clock.load());
    int made_before = occurrences(rb.made, rb.made_count, sample);
    if (rb.made_count < HEARD_MAX)
        rb.made[rb.made_count++] = sample;
    if (made_before < occurrences(step.heard, step.heard_count, sample))
        return;
    if (step.heard_count < HEARD_MAX)
        step.heard[step.heard_count++] = sample;
    rb.speaker(sample, x);
}

static void step_to(uint32_t ms, bool first_pass)
{
    STEP &step = step_slot(ms);
    for (int player = 0; player < 2; player++) {
        step.used[player] = controls_for(player, ms);
        player_controls[player].held = step.used[player];
    }
    if (first_pass)
        step.heard_count = 0;
    rb.made_count = 0;
    rb.speaker = game_sound;
    game_sound = rollback_sound;
    step_world(ms);
    game_sound = rb.speaker;
    save_snapshot(&step.snap);
}

int start_rollback(int local_player, unsigned seed, int input_delay)
{
    if (local_player < 0 || local_player > 1 || input_delay < 0 || input_delay > ROLLBACK_MAX_DELAY)
        return -1;
    stop_rollback();
    rb.local = local_player;
    rb.remote = 1 - local_player;
    rb.delay = static_cast<uint32_t>(input_delay);
    for (auto &ring : rb.inputs)
        ring.assign(INPUT_RING, INPUT{NO_MS, 0});
    rb.steps.resize(ROLLBACK_WINDOW);

    while (object_list.first)
        remove_object(object_list.last);
    kills1 = 0;
    kills2 = 0;
    game_clock.store(0);
    seed_shared_random(seed);
    if (create_starting_ships() != 0)
        return -1;

    // Nobody can have pressed anything in the milliseconds the delay
    // skips, so those are known on both sides without a message.
    for (uint32_t ms = 1; ms <= rb.delay; ms++) {
        record(0, ms, 0);
        record(1, ms, 0);
    }
    rb.local_newest = rb.delay;
    rb.remote_known = rb.delay;
    step_slot(0).used[0] = 0;
    step_slot(0).used[1] = 0;
    step_slot(0).heard_count = 0;
    player_controls[0].held = 0;
    player_controls[1].held = 0;
    save_snapshot(&step_slot(0).snap);
    rb.running = true;
    return 0;
}

void stop_rollback()
{
    rb = ROLLBACK();
}

uint32_t add_local_input(unsigned char controls)
{
    if (!rb.running)
        return 0;
    uint32_t ms = rb.local_newest + 1;
    if (ms > rb.present + 1 + rb.delay)
        return 0;
    record(rb.local, ms, controls);
    rb.local_newest = ms;
    return ms;
}

ROLLBACK_RESULT add_remote_input(uint32_t ms, unsigned char controls)
{
    if (!rb.running || ms == 0)
        return ROLLBACK_STALE;
    if (known(rb.remote, ms))
        return input_slot(rb.remote, ms).controls == controls ? ROLLBACK_REPEAT : ROLLBACK_CONFLICT;
    if (ms <= rb.remote_known)
        return ROLLBACK_STALE;
    if (ms > rb.present + 2 * ROLLBACK_WINDOW)
        return ROLLBACK_TOO_FAR;

    record(rb.remote, ms, controls);
    while (known(rb.remote, rb.remote_known + 1))
        rb.remote_known++;
    if (ms <= rb.present && step_slot(ms).used[rb.remote] != controls &&
        (rb.replay_from == 0 || ms < rb.replay_from))
        rb.replay_from = ms;
    return ROLLBACK_OK;
}

ROLLBACK_RESULT settle_rollback()
{
    if (rb.lost)
        return ROLLBACK_NO_MEMORY;
    if (rb.replay_from == 0)
        return ROLLBACK_OK;
    uint32_t from = rb.replay_from;
    rb.replay_from = 0;
    if (restore_snapshot(&step_slot(from - 1).snap) != 0) {
        rb.lost = true;
        return ROLLBACK_NO_MEMORY;
    }

    for (uint32_t ms = from; ms <= rb.present; ms++)
        step_to(ms, false);

    uint32_t length = rb.present - from + 1;
    rb.stats.rollbacks++;
    rb.stats.steps_replayed += length;
    rb.stats.longest = std::max(rb.stats.longest, length);
    return ROLLBACK_OK;
}

ROLLBACK_RESULT advance_rollback()
{
    ROLLBACK_RESULT result = settle_rollback();
    if (result != ROLLBACK_OK)
        return result;
    if (!rb.running)
        return ROLLBACK_NO_INPUT;
    uint32_t next = rb.present + 1;
    if (rb.local_newest < next)
        return ROLLBACK_NO_INPUT;
    // Every millisecond a correction can reach back to keeps the snapshot
    // from just before it.
    if (next > rb.remote_known && next - rb.remote_known >= ROLLBACK_WINDOW)
        return ROLLBACK_WAIT;
    step_to(next, true);
    rb.present = next;
    return ROLLBACK_OK;
}

uint32_t rollback_present()
{
    return rb.present;
}

uint32_t rollback_confirmed()
{
    return std::min(rb.present, rb.remote_known);
}

const GAME_SNAPSHOT *rollback_state(uint32_t ms)
{
    if (!rb.running || settle_rollback() != ROLLBACK_OK)
        return nullptr;
    if (ms > rollback_confirmed() || rb.present - ms >= ROLLBACK_WINDOW)
        return nullptr;
    return &step_slot(ms).snap;
}

bool rollback_hash(uint32_t ms, uint64_t *hash)
{
    const GAME_SNAPSHOT *state = rollback_state(ms);
    if (state)
        *hash = snapshot_hash(state);
    return state != nullptr;
}

unsigned char rollback_controls(uint32_t ms, int player)
{
    if (!rb.running || player < 0 || player > 1)
        return 0;
    if (known(player, ms))
        return input_slot(player, ms).controls;
    if (ms <= rb.present)
        return rb.present - ms < ROLLBACK_WINDOW ? step_slot(ms).used[player] : 0;
    return controls_for(player, ms);
}

ROLLBACK_STATS rollback_stats()
{
    return rb.stats;
}
