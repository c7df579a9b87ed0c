/*
 * Follows an explosion from the death of a ship to its own end, through update_objects and
 * draw_objects. doomed_ship sets the clock to 1000 and makes a ship without hit points; the tests
 * then move game_clock on and update, which swaps the ship for an explosion. Drawing is judged by
 * the rectangle left in cur_dirty and by the pixels in double_buffer.
 */
#include "object_fixture.h"
#include "screen/explosion_frames.h"

namespace {

class ExplosionTest : public ObjectFixture {
  protected:
    void TearDown() override
    {
        // Some tests here make the frames, and the base fixture's TearDown comes after they are
        // gone.
        free_explosion_frames();
        ObjectFixture::TearDown();
    }

    // A Player 1 ship with no hit points left, dying at its next update.
    static OBJECT *doomed_ship(int x, int y, int angle, int speed)
    {
        game_clock = 1000;
        ship1 = create_object(OBJ_SHIP1, x, y, angle);
        ship1->hit_points = 0;
        ship1->speed = speed;
        return ship1;
    }
};

// The result is cut towards zero, not rounded: 37 * 2 / 3 is 24.67 and gives 24, and -50 gives
// -33, not -34.
TEST_F(ExplosionTest, DriftsOnAtTwoThirdsOfTheShipsSpeed)
{
    const struct {
        int ship_speed, want;
    } cases[] = {{50, 33}, {-50, -33}, {38, 25}, {37, 24}, {3, 2}, {1, 0}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ship_speed);
        doomed_ship(3000, 2000, 77, c.ship_speed);
        game_clock = 1001;
        update_objects();
        std::vector<OBJECT *> live = listed();
        ASSERT_EQ(1u, live.size());
        OBJECT *explosion = live[0];
        EXPECT_EQ(OBJ_EXPLOSION, explosion->kind);
        EXPECT_EQ(c.want, explosion->speed);
        // The update that creates the explosion does not move it yet, so it starts exactly where
        // the ship was.
        EXPECT_EQ(3000, explosion->x);
        EXPECT_EQ(2000, explosion->y);
        EXPECT_EQ(77, explosion->angle);
        EXPECT_EQ(0, explosion->sprite);
        // The next case expects a single live object, so this one has to go.
        remove_object(explosion);
    }
}

// 63 updates show frames 1 to 63, each with a move; the 64th ends it
// where it was.
TEST_F(ExplosionTest, LivesSixtyFourUpdates)
{
    doomed_ship(100, 2000, 0, 50);
    game_clock = 1001;
    update_objects();
    OBJECT *explosion = object_list.first;
    ASSERT_NE(nullptr, explosion);
    for (int n = 1; n <= 63; n++) {
        // The explosion takes one step for every 6 ticks of the clock.
        game_clock = 1001 + 6 * n;
        update_objects();
        ASSERT_EQ(explosion, object_list.first) << "update " << n;
        EXPECT_EQ(n, explosion->sprite);
        // A ship's speed of 50 leaves 33 a step along x, so the last position is 100 + 33 * 63 =
        // 2179, well short of the world's edge.
        EXPECT_EQ(100 + 33 * n, explosion->x);
    }
    game_clock = 1001 + 6 * 64;
    update_objects();
    EXPECT_EQ(nullptr, object_list.first);
}

TEST_F(ExplosionTest, DeathWithoutMemoryForTheExplosionStillCounts)
{
    doomed_ship(3000, 2000, 0, 0);
    game_clock = 1001;
    testing::internal::CaptureStderr();
    // Set after the ship exists, so the allocation that fails is the one for the explosion.
    fail_nth_allocation(1);
    update_objects();
    stop_failing_allocations();
    EXPECT_EQ("Not enough memory for object\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(nullptr, ship1);
    EXPECT_EQ(1, kills2);
}

TEST_F(ExplosionTest, DrawsItsFrameCentredAndSkipsMissingFrames)
{
    free_explosion_frames();
    OBJECT *explosion = create_object(OBJ_EXPLOSION, 3205, 2409, 0);
    explosion->sprite = 63;
    draw_objects();
    EXPECT_EQ(nullptr, cur_dirty) << "no frames made yet";

    make_explosion_frames();
    ASSERT_NE(nullptr, explosion_frames[63]);
    draw_objects();
    ASSERT_NE(nullptr, cur_dirty);
    // Object positions are ten times screen pixels with the remainder dropped: 3205 gives 320 and
    // 2409 gives 240. Half the 80-pixel frame is taken off to centre it.
    EXPECT_EQ(320 - 40, cur_dirty->x);
    EXPECT_EQ(240 - 40, cur_dirty->y);
    EXPECT_EQ(80, cur_dirty->background->w);
    EXPECT_EQ(80, cur_dirty->background->h);

    // Frame 1 is a fully bright blob whatever the random burst.
    explosion->sprite = 1;
    draw_objects();
    int lit = 0;
    for (int y = 200; y < 280; y++)
        for (int x = 280; x < 360; x++)
            lit += getpixel(double_buffer, x, y) != 0;
    EXPECT_GT(lit, 0);
}

} // namespace
