/*
 * Drives the object list through creation, update, drawing, killing and running out of memory, and
 * checks the list's order and the stamps on its objects. Tests swap an object's update, draw or
 * die pointer for a recording function, which makes a pass over the list visible from outside.
 * Such plain functions can carry no state, so they write to vectors at file level, which have to
 * be emptied before they are read. The tests set game_clock by hand, so the order of setting the
 * clock, creating and updating decides what is due.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "object_fixture.h"
#include "objects/shot.h"

namespace {

// Objects in the order record_visit was called for them. The pointers are compared, not followed,
// so an entry may outlive its object.
std::vector<OBJECT *> visited;
void record_visit(OBJECT *obj)
{
    visited.push_back(obj);
}

class ObjectListTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // The vector outlives a single test, so pointers from an earlier one would otherwise count
        // as visits here.
        visited.clear();
    }
};

// The life of one object: made at created_at, then one update pass for each entry of passes. Their
// order matters, as an update moves the stamp that the next pass is measured from.
struct TimingCase {
    const char *name;
    uint32_t created_at;
    bool reset_clock_after_creation;
    std::vector<std::pair<uint32_t, bool>> passes; // clock, updated?
};

// A ship's period is 10 ms: due once the clock is strictly more than 10
// past its last update, with the unsigned difference surviving a wrap.
TEST_F(ObjectListTest, UpdatePassHonoursPeriodAndStamps)
{
    // A new object acts as if last updated one period before its creation: made at 1000 it counts
    // from 990, so 1000 is not due and 1001 is. After the reset, 0 - 4990 wraps to a huge
    // difference and is due at once. Across the wrap, 5 - 4294967291 gives 10, not due, and 6
    // gives 11, due.
    const std::vector<TimingCase> cases = {
        {"fresh object", 1000, false, {{1000, false}, {1001, true}, {1011, false}, {1012, true}}},
        {"clock reset after creation", 5000, true, {{0, true}, {10, false}, {11, true}}},
        {"clock wraps",
         4294967290u,
         false,
         {{4294967290u, false}, {4294967291u, true}, {5, false}, {6, true}}},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = c.created_at;
        OBJECT *obj = create_object(OBJ_SHIP1, 1000, 1000, 0);
        ASSERT_NE(nullptr, obj);
        obj->update = record_visit;
        if (c.reset_clock_after_creation)
            game_clock = 0;
        for (const auto &[clock, updated] : c.passes) {
            SCOPED_TRACE(clock);
            visited.clear();
            game_clock = clock;
            update_objects();
            EXPECT_EQ(updated ? 1u : 0u, visited.size());
            if (updated) {
                // record_visit stamps nothing, so it is the pass itself that has to set
                // last_update.
                EXPECT_EQ(clock, obj->last_update);
            }
        }
        // Left in the list, the object would be visited in the next case's passes and spoil the
        // count.
        remove_object(obj);
    }
}

TEST_F(ObjectListTest, CreateAppendsAndStampsBornAndFire)
{
    game_clock = 700;
    OBJECT *a = create_object(OBJ_SHIP2, 1, 2, 3);
    OBJECT *b = create_object(OBJ_SHOT1, 4, 5, 6);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((std::vector<OBJECT *>{a, b}), listed());
    EXPECT_EQ(OBJ_SHIP2, a->kind);
    EXPECT_EQ(OBJ_SHOT1, b->kind);
    EXPECT_EQ(700u, a->born);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), (std::vector<int>{a->x, a->y, a->angle}));
    // One fire period back: a ship made during play may fire at once.
    EXPECT_EQ(700u - 250u, a->last_fire);
}

TEST_F(ObjectListTest, RemoveRelinksNeighbours)
{
    // The victim is first, middle and last in turn, which takes in a missing neighbour on either
    // side. listed() walks the links both ways, and the two left over are then removed down to an
    // empty list.
    for (int victim = 0; victim < 3; victim++) {
        SCOPED_TRACE(victim);
        std::vector<OBJECT *> objs;
        for (int i = 0; i < 3; i++)
            objs.push_back(create_object(OBJ_SHOT1, i, 0, 0));
        remove_object(objs[victim]);
        objs.erase(objs.begin() + victim);
        EXPECT_EQ(objs, listed());
        remove_object(objs[0]);
        remove_object(objs[1]);
        EXPECT_EQ(nullptr, object_list.first);
        EXPECT_EQ(nullptr, object_list.last);
    }
}

TEST_F(ObjectListTest, ObjectRemovingItselfMidPassLeavesTheRestUpdated)
{
    game_clock = 1000;
    OBJECT *ship = create_object(OBJ_SHIP1, 1000, 1000, 0);
    OBJECT *old_shot = create_object(OBJ_SHOT1, 2000, 1000, 0);
    // Backdated to 0, the shot is old enough at 1001 to remove itself while the pass is standing
    // on it.
    old_shot->born = 0;
    OBJECT *explosion = create_object(OBJ_EXPLOSION, 3000, 1000, 0);
    game_clock = 1001;
    update_objects();
    EXPECT_EQ((std::vector<OBJECT *>{ship, explosion}), listed());
    EXPECT_EQ(1001u, ship->last_update);
    // A new explosion shows sprite 0, so 1 proves that the object behind the removed one was still
    // reached.
    EXPECT_EQ(1, explosion->sprite);
}

TEST_F(ObjectListTest, ShipDyingAsLastObjectLeavesItsExplosionForTheNextPass)
{
    game_clock = 1000;
    OBJECT *shot = create_object(OBJ_SHOT2, 1000, 1000, 0);
    // The ship is last in the list, so its explosion is appended just where the pass would go on.
    // Sprite 0 below shows that the same pass did not update it. The global ship1 is used because
    // the death has to clear it.
    ship1 = create_object(OBJ_SHIP1, 3000, 2000, 0);
    ship1->hit_points = 0;
    game_clock = 2000;
    update_objects();
    std::vector<OBJECT *> explosions = of_kind(OBJ_EXPLOSION);
    ASSERT_EQ(1u, explosions.size());
    EXPECT_EQ((std::vector<OBJECT *>{shot, explosions[0]}), listed());
    EXPECT_EQ(0, explosions[0]->sprite);
    EXPECT_EQ(nullptr, ship1);
    EXPECT_EQ(1, kills2);
}

// One copy of the list for each call of record_list_on_die, taken while the call runs.
std::vector<std::vector<OBJECT *>> seen_by_die;
void record_list_on_die(OBJECT *)
{
    // Walks the links itself, since listed() is a protected member of the fixture and out of reach
    // for a free function.
    std::vector<OBJECT *> now;
    for (OBJECT *o = object_list.first; o; o = o->next)
        now.push_back(o);
    seen_by_die.push_back(now);
}

TEST_F(ObjectListTest, KillRunsDieWhileStillListedButFreeDoesNot)
{
    seen_by_die.clear();
    OBJECT *a = create_object(OBJ_SHOT1, 0, 0, 0);
    OBJECT *b = create_object(OBJ_SHOT1, 0, 0, 0);
    a->die = record_list_on_die;
    b->die = record_list_on_die;
    kill_object(a);
    ASSERT_EQ(1u, seen_by_die.size());
    EXPECT_EQ((std::vector<OBJECT *>{a, b}), seen_by_die[0]);
    EXPECT_EQ((std::vector<OBJECT *>{b}), listed());

    // b still has its die function here, and the count staying at 1 shows that freeing does not
    // call it. The second free_objects below finds nothing left and must cope, as TearDown calls
    // it once more.
    free_objects();
    EXPECT_EQ(1u, seen_by_die.size());
    EXPECT_EQ(nullptr, object_list.first);
    EXPECT_EQ(nullptr, kind_table);
    free_objects();
}

TEST_F(ObjectListTest, DrawPassVisitsInListOrderSkippingObjectsWithoutDraw)
{
    OBJECT *a = create_object(OBJ_SHOT1, 0, 0, 0);
    OBJECT *b = create_object(OBJ_SHOT1, 0, 0, 0);
    OBJECT *c = create_object(OBJ_SHOT1, 0, 0, 0);
    a->draw = record_visit;
    // The object without a draw function stands in the middle, so that skipping it can be told
    // from stopping at it.
    b->draw = nullptr;
    c->draw = record_visit;
    draw_objects();
    EXPECT_EQ((std::vector<OBJECT *>{a, c}), visited);
}

TEST_F(ObjectListTest, OutOfMemoryIsReportedAndLeavesStateAlone)
{
    OBJECT *kept = create_object(OBJ_SHIP1, 0, 0, 0);
    testing::internal::CaptureStderr();
    // The failure is armed for the one call under test and lifted before the checks, which
    // allocate memory themselves.
    fail_nth_allocation(1);
    OBJECT *missing = create_object(OBJ_SHOT1, 0, 0, 0);
    stop_failing_allocations();
    EXPECT_EQ("Not enough memory for object\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, missing);
    EXPECT_EQ((std::vector<OBJECT *>{kept}), listed());

    // Frees the kind table first, so that init_objects has to allocate it anew and meets the
    // failure.
    free_objects();
    testing::internal::CaptureStderr();
    fail_nth_allocation(1);
    int result = init_objects();
    stop_failing_allocations();
    EXPECT_EQ("Not enough memory for object stats.\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(-1, result);
    EXPECT_EQ(nullptr, kind_table);
}

} // namespace
