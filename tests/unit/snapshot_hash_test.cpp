#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/snapshot.h"

namespace {

// Both fail to compile when a field comes or goes: the tables below and
// snapshot_hash want to hear of it.
[[maybe_unused]] void every_field_of(OBJECT &o)
{
    [[maybe_unused]] auto &[x, y, speed, update_period, angle, fire_period, hit_points, damage,
                            sprite, kind, radius_sq, last_update, born, last_fire, update, die,
                            draw, collide, next, prev] = o;
}

[[maybe_unused]] void every_snapshot_field(GAME_SNAPSHOT &s)
{
    [[maybe_unused]] auto &[objects, ship1_index, ship2_index, kills1, kills2, clock,
                            random_state] = s;
}

// A field as bytes, so that every bit of it can be flipped whatever its type.
struct FIELD {
    const char *name;
    size_t offset;
    size_t size;
};

template <typename RECORD, typename T>
FIELD field_of(const char *name, T RECORD::*member)
{
    RECORD probe{};
    const unsigned char *base = reinterpret_cast<const unsigned char *>(&probe);
    const unsigned char *at = reinterpret_cast<const unsigned char *>(&(probe.*member));
    return {name, size_t(at - base), sizeof(T)};
}

const FIELD hashed_object_fields[] = {
    field_of("x", &OBJECT::x),
    field_of("y", &OBJECT::y),
    field_of("speed", &OBJECT::speed),
    field_of("update_period", &OBJECT::update_period),
    field_of("angle", &OBJECT::angle),
    field_of("fire_period", &OBJECT::fire_period),
    field_of("hit_points", &OBJECT::hit_points),
    field_of("damage", &OBJECT::damage),
    field_of("sprite", &OBJECT::sprite),
    field_of("kind", &OBJECT::kind),
    field_of("radius_sq", &OBJECT::radius_sq),
    field_of("last_update", &OBJECT::last_update),
    field_of("born", &OBJECT::born),
    field_of("last_fire", &OBJECT::last_fire),
};

// Addresses, which differ between two machines playing the same game.
const FIELD unhashed_object_fields[] = {
    field_of("update", &OBJECT::update), field_of("die", &OBJECT::die),
    field_of("draw", &OBJECT::draw),     field_of("collide", &OBJECT::collide),
    field_of("next", &OBJECT::next),     field_of("prev", &OBJECT::prev),
};

void flip_bit(void *record, const FIELD &field, size_t bit)
{
    static_cast<unsigned char *>(record)[field.offset + bit / 8] ^= 1u << (bit % 8);
}

// Three objects with distinct values everywhere, the padding between their
// fields filled with fill, so that a hash that reads padding shows.
GAME_SNAPSHOT busy_snapshot(unsigned char fill)
{
    GAME_SNAPSHOT snap;
    for (int i = 0; i < 3; i++) {
        OBJECT o;
        std::memset(&o, fill, sizeof o);
        o.x = 100 + i;
        o.y = -200 - i;
        o.speed = 30 + i;
        o.update_period = 10 + i;
        o.angle = 64 + i;
        o.fire_period = 250 + i;
        o.hit_points = 50 + i;
        o.damage = 75 + i;
        o.sprite = static_cast<signed char>(7 + i);
        o.kind = static_cast<unsigned char>(i);
        o.radius_sq = 16641 + i;
        o.last_update = 4000 + i;
        o.born = 1000 + i;
        o.last_fire = 3900 + i;
        o.update = nullptr;
        o.die = nullptr;
        o.draw = nullptr;
        o.collide = nullptr;
        o.next = nullptr;
        o.prev = nullptr;
        snap.objects.push_back(o);
    }
    snap.ship1_index = 0;
    snap.ship2_index = 2;
    snap.kills1 = 3;
    snap.kills2 = 5;
    snap.clock = 4005;
    for (int i = 0; i < RANDOM_STATE_WORDS; i++)
        snap.random_state[i] = 0x01020304 * (i + 1);
    return snap;
}

// Every bit of every field the snapshot holds, in every object, changes
// the hash on its own; a field left out, or cut to fewer bytes, fails here.
TEST(SnapshotHash, EveryBitOfEveryFieldChangesIt)
{
    const GAME_SNAPSHOT base = busy_snapshot(0);
    const uint64_t base_hash = snapshot_hash(&base);

    for (size_t i = 0; i < base.objects.size(); i++)
        for (const FIELD &field : hashed_object_fields)
            for (size_t bit = 0; bit < 8 * field.size; bit++) {
                GAME_SNAPSHOT changed = base;
                flip_bit(&changed.objects[i], field, bit);
                ASSERT_NE(base_hash, snapshot_hash(&changed))
                    << "object " << i << ", " << field.name << ", bit " << bit;
            }

    const FIELD snapshot_fields[] = {
        field_of("ship1_index", &GAME_SNAPSHOT::ship1_index),
        field_of("ship2_index", &GAME_SNAPSHOT::ship2_index),
        field_of("kills1", &GAME_SNAPSHOT::kills1),
        field_of("kills2", &GAME_SNAPSHOT::kills2),
        field_of("clock", &GAME_SNAPSHOT::clock),
        field_of("random_state", &GAME_SNAPSHOT::random_state),
    };
    for (const FIELD &field : snapshot_fields)
        for (size_t bit = 0; bit < 8 * field.size; bit++) {
            GAME_SNAPSHOT changed = base;
            flip_bit(&changed, field, bit);
            ASSERT_NE(base_hash, snapshot_hash(&changed)) << field.name << ", bit " << bit;
        }
}

TEST(SnapshotHash, TheListsLengthAndOrderChangeIt)
{
    const GAME_SNAPSHOT base = busy_snapshot(0);
    const uint64_t base_hash = snapshot_hash(&base);

    GAME_SNAPSHOT swapped = base;
    std::swap(swapped.objects[0], swapped.objects[1]);
    EXPECT_NE(base_hash, snapshot_hash(&swapped));

    GAME_SNAPSHOT shorter = base;
    shorter.objects.pop_back();
    EXPECT_NE(base_hash, snapshot_hash(&shorter));

    GAME_SNAPSHOT doubled = base;
    doubled.objects.push_back(base.objects.back());
    EXPECT_NE(base_hash, snapshot_hash(&doubled));
}

// What two machines may hold differently in the same game: addresses and
// the bytes between fields.
TEST(SnapshotHash, AddressesAndPaddingLeaveItAlone)
{
    const GAME_SNAPSHOT base = busy_snapshot(0);
    const uint64_t base_hash = snapshot_hash(&base);

    const GAME_SNAPSHOT other_padding = busy_snapshot(0xa5);
    EXPECT_EQ(base_hash, snapshot_hash(&other_padding));

    for (const FIELD &field : unhashed_object_fields) {
        GAME_SNAPSHOT changed = base;
        for (OBJECT &o : changed.objects)
            for (size_t bit = 0; bit < 8 * field.size; bit += 7)
                flip_bit(&o, field, bit);
        EXPECT_EQ(base_hash, snapshot_hash(&changed)) << field.name;
    }
}

} // namespace
