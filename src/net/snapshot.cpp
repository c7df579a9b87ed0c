#include "net/snapshot.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/hash.h"
#include "objects/ship.h"

// rand() draws from whichever state setstate last chose. Ours is the live
// one; the spare is only stood on while ours is overwritten, because
// setstate writes the position of the state it leaves into that state.
static int32_t shared_state[RANDOM_STATE_WORDS];
static int32_t spare_state[RANDOM_STATE_WORDS];
static bool shared_random_on = false;

static char *as_state(int32_t *words)
{
    return reinterpret_cast<char *>(words);
}

void seed_shared_random(unsigned seed)
{
    initstate(seed, as_state(spare_state), sizeof spare_state);
    initstate(seed, as_state(shared_state), sizeof shared_state);
    shared_random_on = true;
}

void adopt_shared_random()
{
    // initstate writes the position of the state it leaves into it and
    // hands that state back; the library's own has the same 128-byte form.
    const char *left = initstate(1, as_state(spare_state), sizeof spare_state);
    std::memcpy(shared_state, left, sizeof shared_state);
    setstate(as_state(shared_state));
    shared_random_on = true;
}

static void save_random(int32_t *words)
{
    if (!shared_random_on) {
        std::memset(words, 0, sizeof shared_state);
        return;
    }
    setstate(as_state(shared_state));
    std::memcpy(words, shared_state, sizeof shared_state);
}

static void restore_random(const int32_t *words)
{
    if (!shared_random_on)
        return;
    setstate(as_state(spare_state));
    std::memcpy(shared_state, words, sizeof shared_state);
    setstate(as_state(shared_state));
}

void save_snapshot(GAME_SNAPSHOT *snap)
{
    snap->objects.clear();
    snap->ship1_index = -1;
    snap->ship2_index = -1;
    for (OBJECT *obj = object_list.first; obj; obj = obj->next) {
        int index = static_cast<int>(snap->objects.size());
        if (obj == ship1)
            snap->ship1_index = index;
        if (obj == ship2)
            snap->ship2_index = index;
        snap->objects.push_back(*obj);
    }
    snap->kills1 = kills1;
    snap->kills2 = kills2;
    snap->clock = game_clock.load();
    save_random(snap->random_state);
}

int restore_snapshot(const GAME_SNAPSHOT *snap)
{
    // The live objects are written over in place and only the difference
    // is allocated or freed, so a replay rarely touches the allocator.
    OBJECT *spare = object_list.first;
    OBJECT *prev = nullptr;
    int result = 0;
    ship1 = nullptr;
    ship2 = nullptr;
    for (size_t i = 0; i < snap->objects.size(); i++) {
        OBJECT *obj = spare;
        if (obj) {
            spare = obj->next;
        } else {
            obj = static_cast<OBJECT *>(game_malloc(sizeof(OBJECT)));
            if (!obj) {
                result = -1;
                break;
            }
        }
        *obj = snap->objects[i];
        obj->prev = prev;
        obj->next = nullptr;
        if (prev)
            prev->next = obj;
        else
            object_list.first = obj;
        prev = obj;
        if (static_cast<int>(i) == snap->ship1_index)
            ship1 = obj;
        if (static_cast<int>(i) == snap->ship2_index)
            ship2 = obj;
    }
    if (!prev)
        object_list.first = nullptr;
    object_list.last = prev;
    while (spare) {
        OBJECT *next = spare->next;
        free(spare);
        spare = next;
    }

    kills1 = snap->kills1;
    kills2 = snap->kills2;
    game_clock.store(snap->clock);
    restore_random(snap->random_state);
    return result;
}

// Each value low byte first, so both machines' hashes agree whatever
// the fields' padding holds.
struct STATE_HASH {
    uint64_t value = FNV_START;

    void add(uint64_t v, int bytes)
    {
        value = fnv1a_value(value, v, bytes);
    }
    void add32(int64_t v)
    {
        add(static_cast<uint64_t>(v), 4);
    }
};

uint64_t snapshot_hash(const GAME_SNAPSHOT *snap)
{
    STATE_HASH h;
    h.add32(static_cast<int64_t>(snap->objects.size()));
    for (const OBJECT &o : snap->objects) {
        for (int64_t v :
             {int64_t(o.x), int64_t(o.y), int64_t(o.speed), int64_t(o.update_period),
              int64_t(o.angle), int64_t(o.fire_period), int64_t(o.hit_points), int64_t(o.damage),
              int64_t(o.radius_sq), int64_t(o.last_update), int64_t(o.born), int64_t(o.last_fire)})
            h.add32(v);
        h.add(static_cast<unsigned char>(o.sprite), 1);
        h.add(o.kind, 1);
    }
    for (int64_t v : {int64_t(snap->ship1_index), int64_t(snap->ship2_index), int64_t(snap->kills1),
                      int64_t(snap->kills2), int64_t(snap->clock)})
        h.add32(v);
    for (int32_t word : snap->random_state)
        h.add32(word);
    return h.value;
}

uint64_t game_state_hash()
{
    static GAME_SNAPSHOT now;
    save_snapshot(&now);
    return snapshot_hash(&now);
}
