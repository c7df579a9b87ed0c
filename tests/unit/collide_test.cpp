/*
 * Puts two or three objects on the object list, runs the collision pass and compares the hit
 * points of whatever is still listed. The touch predicate is also tried by itself at exact
 * distances, and the last test carries rammed ships on through update_objects to the kill counts
 * and explosions. List order decides who scans first, so the order of creation is part of each
 * case. The cases of a test share one list, which has to be emptied before the next case.
 */
#include <algorithm>
#include <climits>

#include "object_fixture.h"
#include "objects/collide.h"

namespace {

using CollideTest = ObjectFixture;

// Hit points of a listed object can be zero or well below it, such as -125, so the mark for a
// removed one must lie outside that range.
const int GONE = INT_MIN;

// Capitals are ships and small letters their shots.
enum { S1 = OBJ_SHIP1, s1 = OBJ_SHOT1, S2 = OBJ_SHIP2, s2 = OBJ_SHOT2, EX = OBJ_EXPLOSION };

// Searches the list by pointer value before reading through it, so a removed object is not
// dereferenced.
int hit_points_or_gone(const OBJECT *obj, const std::vector<OBJECT *> &live)
{
    return std::count(live.begin(), live.end(), obj) ? obj->hit_points : GONE;
}

// Two fresh objects on one spot, the first created first; one pass.
// Fresh hit points: ship1 50, ship2 100, shots 1, explosion 200.
TEST_F(CollideTest, EveryKindAgainstEveryKind)
{
    // The numbers follow from what each kind deals: ship1 75, ship2 175, shot1 17, shot2 50, an
    // explosion nothing. Thus shot1 leaves ship2 at 100 - 17 = 83. Of two opposing shots the first
    // created is spent, and the other stays listed even at 1 - 17 = -16.
    const struct {
        int first, second;
        int want_first, want_second;
    } cases[] = {
        {S1, S1, 50, 50},    {S1, s1, 50, 1},     {S1, S2, -125, 25}, {S1, s2, 0, GONE},
        {S1, EX, 50, 125},   {s1, S1, 1, 50},     {s1, s1, 1, 1},     {s1, S2, GONE, 83},
        {s1, s2, GONE, -16}, {s1, EX, GONE, 183}, {S2, S1, 25, -125}, {S2, s1, 83, GONE},
        {S2, S2, 100, 100},  {S2, s2, 100, 1},    {S2, EX, 100, 25},  {s2, S1, GONE, 0},
        {s2, s1, GONE, -49}, {s2, S2, 1, 100},    {s2, s2, 1, 1},     {s2, EX, GONE, 150},
        {EX, S1, 125, 50},   {EX, s1, 183, GONE}, {EX, S2, 25, 100},  {EX, s2, 150, GONE},
        {EX, EX, 200, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << c.first << " then " << c.second);
        OBJECT *a = create_object(c.first, 3000, 2000, 0);
        OBJECT *b = create_object(c.second, 3000, 2000, 0);
        collide_objects();
        std::vector<OBJECT *> live = listed();
        EXPECT_EQ(c.want_first, hit_points_or_gone(a, live));
        EXPECT_EQ(c.want_second, hit_points_or_gone(b, live));
        while (object_list.first)
            remove_object(object_list.first);
    }
}

// The contact distance is the root of the summed squared radii, strict,
// and measured without the wrap.
TEST_F(CollideTest, TouchStartsOneUnitInsideTheContactDistance)
{
    // The contact rows use the two radii as dx and dy, which gives the exact limit. For the ships
    // it is 150² + 129² = 39141 squared; 149 and 129 give 38842 and touch, while 200 apart gives
    // 40000 and does not, though the radii add up to 279.
    const struct {
        const char *name;
        int a, b;
        int dx, dy;
        bool touch;
    } cases[] = {
        {"ships at contact", S1, S2, 150, 129, false},
        {"ships one unit inside", S1, S2, 149, 129, true},
        {"ship1 and shot2 at contact", S1, s2, 129, 59, false},
        {"ship1 and shot2 inside", S1, s2, 129, 58, true},
        {"ship2 and shot1 at contact", S2, s1, 150, 20, false},
        {"ship2 and shot1 inside", S2, s1, 150, 19, true},
        {"shots at contact", s1, s2, 59, 20, false},
        {"shots inside", s1, s2, 58, 20, true},
        {"shot1 20 from an explosion", s1, EX, 20, 0, false},
        {"shot1 19 from an explosion", s1, EX, 19, 0, true},
        {"shot2 59 from an explosion", s2, EX, 0, 59, false},
        {"shot2 58 from an explosion", s2, EX, 0, 58, true},
        {"ships 200 apart, inside the summed radii", S1, S2, 200, 0, false},
        {"across the left and right edges", S1, S2, 6495, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OBJECT *a = create_object(c.a, -90, 100, 0);
        OBJECT *b = create_object(c.b, -90 + c.dx, 100 + c.dy, 0);
        // Asked both ways round, since the answer must not depend on which object scans.
        EXPECT_EQ(c.touch, objects_touch(a, b) != 0);
        EXPECT_EQ(c.touch, objects_touch(b, a) != 0);
        remove_object(a);
        remove_object(b);
    }
}

// A shot touching several objects is spent on the first opposing one in
// list order, and never on its own side.
TEST_F(CollideTest, ShotHitsFirstOpposingObjectInListOrder)
{
    // In the last row shot2 scans first, takes 50 from the nearer shot1 in the list (1 - 50 = -49)
    // and is removed, so the second shot1 keeps its 1.
    const struct {
        const char *name;
        int kinds[3];
        int want[3];
    } cases[] = {
        {"own ship, then enemy ship", {s1, S1, S2}, {GONE, 50, 83}},
        {"enemy ship before enemy shot", {s1, S2, s2}, {GONE, 83, 1}},
        {"enemy shot before enemy ship", {s1, s2, S2}, {GONE, -16, 100}},
        {"two enemy shots: the older goes, the younger flies on", {s2, s1, s1}, {GONE, -49, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OBJECT *objs[3];
        for (int i = 0; i < 3; i++)
            objs[i] = create_object(c.kinds[i], 3000, 2000, 0);
        // Ships would ram the shots first and hide the order; only the
        // shots' own scans matter here.
        for (OBJECT *o : objs)
            if (o->kind == S1 || o->kind == S2)
                o->collide = nullptr;
        // A ship with collide cleared no longer scans but can still be hit, which is how ship2
        // drops to 83.
        collide_objects();
        std::vector<OBJECT *> live = listed();
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(c.want[i], hit_points_or_gone(objs[i], live)) << "object " << i;
        while (object_list.first)
            remove_object(object_list.first);
    }
}

// Ramming is paid per frame of contact; a ship at 0 or below still rams
// until its own update ends it.
TEST_F(CollideTest, FreshShipsRammedForOneAndTwoFrames)
{
    // The ships are 100 apart and so in contact. One frame leaves them at -125 and 25; after two,
    // ship2 is at -50 as well, because ship1 rammed again while already below zero.
    const struct {
        int frames;
        int want_kills1, want_kills2;
        bool ship2_survives;
    } cases[] = {{1, 0, 1, true}, {2, 1, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        kills1 = kills2 = 0;
        game_clock = 1000;
        ship1 = create_object(OBJ_SHIP1, 3000, 2000, 0);
        ship2 = create_object(OBJ_SHIP2, 3100, 2000, 0);
        for (int f = 0; f < c.frames; f++)
            collide_objects();
        EXPECT_EQ(-175 * c.frames + 50, ship1->hit_points);
        EXPECT_EQ(100 - 75 * c.frames, ship2->hit_points);

        // The pass only lowers hit points and leaves both ship pointers set. The update then ends
        // the spent ships, adds the explosions and credits each loss to the other player's count.
        game_clock = 1001;
        update_objects();
        EXPECT_EQ(nullptr, ship1);
        EXPECT_EQ(c.ship2_survives, ship2 != nullptr);
        EXPECT_EQ(c.want_kills1, kills1);
        EXPECT_EQ(c.want_kills2, kills2);
        EXPECT_EQ(c.ship2_survives ? 1u : 2u, of_kind(OBJ_EXPLOSION).size());
        while (object_list.first)
            remove_object(object_list.first);
        // Cleared by hand so that no pointer to a removed ship outlives its case.
        ship1 = ship2 = nullptr;
    }
}

} // namespace
