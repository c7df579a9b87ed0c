/*
 * Checks how objects move and how offsets turn with a heading, where 256 steps make a full circle
 * and 64 points along positive y. Both calculations need the trigonometry tables, so SetUp fills
 * them before each test. Expected values are written out as whole numbers, which pins down the
 * truncation as well as the direction.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "objects/motion.h"

namespace {

class MotionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        init_trig_tables();
    }

    static OBJECT at(int x, int y, int angle, int speed)
    {
        // Zeroes the fields that are not set below.
        OBJECT obj{};
        obj.x = x;
        obj.y = y;
        obj.angle = angle;
        obj.speed = speed;
        return obj;
    }
};

struct MoveCase {
    const char *name;
    int x, y, angle, speed;
    int want_x, want_y;
};

// The sum of position and step is truncated, not the step alone. From 500, a step of -29.1 gives
// 470.9 and so 470; from -50 it gives -79.1 and so -79. An axis wraps past -100 or past 6500 (x)
// and 4900 (y), and is then shifted by 6500 or 4900: 6501 becomes 1 and -101 becomes 6399.
TEST_F(MotionTest, MoveTruncatesTowardZeroAndWrapsOncePerAxis)
{
    const MoveCase cases[] = {
        {"right edge crossed", 6480, 1000, 0, 30, 10, 1000},
        {"left edge crossed", -90, 1000, 128, 30, 6380, 1000},
        {"x 6500 stays", 6470, 1000, 0, 30, 6500, 1000},
        {"x -100 stays", -70, 1000, 128, 30, -100, 1000},
        {"x 6501 wraps", 6471, 1000, 0, 30, 1, 1000},
        {"x -101 wraps", -71, 1000, 128, 30, 6399, 1000},
        {"y 4900 stays", 1000, 4870, 64, 30, 1000, 4900},
        {"y 4901 wraps", 1000, 4871, 64, 30, 1000, 1},
        {"y -100 stays", 1000, -70, 192, 30, 1000, -100},
        {"y -101 wraps", 1000, -71, 192, 30, 1000, 4799},
        {"positive x, step +29.1", 500, 1000, 10, 30, 529, 1007},
        {"positive x, step -29.1", 500, 1000, 118, 30, 470, 1007},
        {"negative x, step +29.1", -50, 1000, 10, 30, -20, 1007},
        {"negative x, step -29.1", -50, 1000, 118, 30, -79, 1007},
        {"small forward step lost", 100, 100, 32, 1, 100, 100},
        {"small backward step taken", 100, 100, 32, -1, 99, 99},
        {"two diagonal units", 100, 100, 32, 2, 101, 101},
        {"negative coords, small forward step taken", -50, -50, 32, 1, -49, -49},
        {"negative coords, small backward step lost", -50, -50, 32, -1, -50, -50},
        {"standing still beyond the edge", 6600, 1000, 0, 0, 100, 1000},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        OBJECT obj = at(c.x, c.y, c.angle, c.speed);
        move_object(&obj);
        EXPECT_EQ(c.want_x, obj.x);
        EXPECT_EQ(c.want_y, obj.y);
    }
}

// Truncation makes this strict: a table value a hair off 0 or 1 could turn 1001 into 1000.99 and
// lose a whole unit.
TEST_F(MotionTest, QuarterHeadingsChangeOneCoordinateOnly)
{
    const struct {
        int angle, dx, dy;
    } quarters[] = {{0, 1, 0}, {64, 0, 1}, {128, -1, 0}, {192, 0, -1}};
    for (const auto &q : quarters) {
        for (int speed = -50; speed <= 50; speed++) {
            for (int start : {-37, 1, 2345}) {
                SCOPED_TRACE(testing::Message()
                             << "angle " << q.angle << " speed " << speed << " start " << start);
                // Starts at 963, 1001 and 3345, so that 50 units either way stay positive and do
                // not wrap.
                OBJECT obj = at(start + 1000, start + 1000, q.angle, speed);
                move_object(&obj);
                EXPECT_EQ(start + 1000 + q.dx * speed, obj.x);
                EXPECT_EQ(start + 1000 + q.dy * speed, obj.y);
            }
        }
    }
}

TEST_F(MotionTest, RotateGivesTheShotOffsetsOfEveryHeadingInTheTable)
{
    const struct {
        int angle;
        // The x and y results in turn for the points (60, 140), (60, -140) and (160, 0).
        int values[6];
    } rows[] = {
        {0, {60, 140, 60, -140, 160, 0}},      {32, {-56, 141, 141, -56, 113, 113}},
        {64, {-140, 60, 140, 60, 0, 160}},     {128, {-60, -140, -60, 140, -160, 0}},
        {192, {140, -60, -140, -60, 0, -160}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.angle);
        // At angle 32 this is (60 - 140) * 0.7071 = -56.57, cut towards zero to -56; the y beside
        // it is 200 * 0.7071 = 141.4, giving 141.
        EXPECT_EQ(r.values[0], rotate_x(60, 140, r.angle));
        EXPECT_EQ(r.values[1], rotate_y(60, 140, r.angle));
        EXPECT_EQ(r.values[2], rotate_x(60, -140, r.angle));
        EXPECT_EQ(r.values[3], rotate_y(60, -140, r.angle));
        EXPECT_EQ(r.values[4], rotate_x(160, 0, r.angle));
        EXPECT_EQ(r.values[5], rotate_y(160, 0, r.angle));
    }
}

} // namespace
