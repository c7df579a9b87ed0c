/*
 * Runs the dirty-rectangle functions against a memory bitmap put in place of the global screen, so
 * that pixels can be read back after each step. A frame goes in a fixed order: add_dirty_rect
 * saves the background before a picture is drawn over it, flush_dirty copies the rectangles to the
 * screen and hands the current list to prev_dirty, and restore_dirty puts the backgrounds back.
 * Restored areas count towards the next flush, which has to copy the erased places too. The tests
 * share the globals double_buffer, cur_dirty, prev_dirty and dirty_area, which SetUp and TearDown
 * renew around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/dirty.h"
#include "support.h"

namespace {

// A rectangle with exclusive right and bottom edges: x 630 and w 20 cover 630 to 649. The rectfill
// calls below take inclusive corners, hence their "- 1".
struct AREA {
    int x, y, w, h;
    bool contains(int px, int py) const
    {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

class DirtyTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        real_screen = screen;
        screen = create_bitmap(640, 480);
        ASSERT_NE(nullptr, screen);
        clear(screen);
        ASSERT_EQ(0, init_dirty(640, 480));
    }

    void TearDown() override
    {
        // Comes first, so that no failure left switched on by a test can hit the clean-up.
        stop_failing_allocations();
        free_dirty();
        // Must run before screen is put back, or the real screen would be destroyed instead of the
        // test's bitmap.
        destroy_bitmap(screen);
        screen = real_screen;
    }

    BITMAP *real_screen = nullptr;
};

int list_length(const DIRTY_RECT *node)
{
    int n = 0;
    for (; node; node = node->next)
        n++;
    return n;
}

// The squares share 20 to 29 in both directions. The second saves colour 2 there, the first saved
// 1, so the backgrounds must go back newest first: 2, then 1. The other order would leave 2 in the
// overlap.
TEST_F(DirtyTest, OverlappingPicturesAreErasedNewestFirstAndReachTheScreen)
{
    // The buffer is 1 where the screen is 0, so a pixel copied without need shows up as 1.
    clear_to_color(double_buffer, 1);
    ASSERT_EQ(0, add_dirty_rect(10, 10, 20, 20));
    rectfill(double_buffer, 10, 10, 29, 29, 2);
    ASSERT_EQ(0, add_dirty_rect(20, 20, 20, 20));
    rectfill(double_buffer, 20, 20, 39, 39, 3);
    // Drawn straight onto the screen: gone again with this frame's flush.
    ASSERT_EQ(0, add_dirty_rect(100, 100, 10, 10));
    rectfill(screen, 100, 100, 109, 109, 4);

    ASSERT_EQ(0, flush_dirty());
    EXPECT_EQ(2, getpixel(screen, 15, 15));
    EXPECT_EQ(3, getpixel(screen, 25, 25));
    EXPECT_EQ(3, getpixel(screen, 35, 35));
    EXPECT_EQ(1, getpixel(screen, 105, 105));
    EXPECT_EQ(0, getpixel(screen, 50, 50)) << "copied outside the rectangles";
    EXPECT_EQ(nullptr, cur_dirty);
    EXPECT_EQ(3, list_length(prev_dirty));
    EXPECT_EQ(0, dirty_area);

    ASSERT_EQ(0, restore_dirty());
    // 20 * 20 + 20 * 20 + 10 * 10: the overlap counts twice, as areas are summed per rectangle.
    EXPECT_EQ(900, dirty_area);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(1, getpixel(double_buffer, x, y)) << "at " << x << "," << y;

    // Nothing new was drawn, so this flush copies just the erased places and lets the old list go.
    ASSERT_EQ(0, flush_dirty());
    EXPECT_EQ(1, getpixel(screen, 15, 15));
    EXPECT_EQ(1, getpixel(screen, 25, 25));
    EXPECT_EQ(1, getpixel(screen, 35, 35));
    EXPECT_EQ(nullptr, prev_dirty);
    EXPECT_EQ(nullptr, cur_dirty);
}

// The marker pixel lies outside every rectangle, so it reaches the screen
// only by a whole-buffer copy. All rectangles lie off the buffer: their
// areas count whole all the same.
TEST_F(DirtyTest, WholeBufferIsCopiedOnlyWhenRectanglesWouldMoveMore)
{
    struct CASE {
        const char *name;
        bool draw;
        int extra_pixels;
        bool whole;
    };
    const CASE cases[] = {
        {"no drawing at all", false, 0, false},
        {"exactly the buffer's area", true, 0, false},
        {"one pixel more", true, 1, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already made a buffer; each case starts again with empty lists and a zero
        // area.
        free_dirty();
        ASSERT_EQ(0, init_dirty(640, 480));
        clear(screen);
        // Put there without add_dirty_rect, which is what makes it a marker for the whole-buffer
        // copy.
        putpixel(double_buffer, 320, 240, 9);

        // Half the area from the previous frame's restore, half new.
        if (c.draw) {
            // Covers x -2000 to -1361. 640 * 240 is 153600, half of the buffer's 307200, so the
            // flush below must still go by rectangles.
            ASSERT_EQ(0, add_dirty_rect(-2000, 0, 640, 240));
        }
        ASSERT_EQ(0, flush_dirty());
        ASSERT_EQ(0, getpixel(screen, 320, 240));
        ASSERT_EQ(0, restore_dirty());
        if (c.draw) {
            ASSERT_EQ(0, add_dirty_rect(-2000, 0, 640, 240));
        }
        if (c.extra_pixels) {
            // One row high, so the area grows by exactly extra_pixels: 307200 becomes 307201 and
            // tips the choice.
            ASSERT_EQ(0, add_dirty_rect(-2000, 0, c.extra_pixels, 1));
        }
        EXPECT_EQ(c.draw ? 640 * 480 + c.extra_pixels : 0, dirty_area);
        // Kept to show that the flush passes the very same nodes on to prev_dirty; with no drawing
        // both are null.
        DIRTY_RECT *current = cur_dirty;

        ASSERT_EQ(0, flush_dirty());
        EXPECT_EQ(c.whole ? 9 : 0, getpixel(screen, 320, 240));
        EXPECT_EQ(current, prev_dirty);
        EXPECT_EQ(nullptr, cur_dirty);
        EXPECT_EQ(0, dirty_area);
    }
}

// Follows every pixel through draw, erase and second flush, so both a missed edge pixel and one
// written outside the clipped rectangles are caught.
TEST_F(DirtyTest, RectanglesOverTheEdgesTouchOnlyTheirVisiblePart)
{
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            putpixel(double_buffer, x, y, 1 + (x * 7 + y * 13) % 200);
    // The pattern's values run from 1 to 200, so they differ from the cleared screen's 0 and the
    // drawn 250, and each pixel tells where it came from.
    BITMAP *original = create_bitmap(640, 480);
    ASSERT_NE(nullptr, original);
    blit(double_buffer, original, 0, 0, 0, 0, 640, 480);

    const std::vector<AREA> areas = {
        {-10, 5, 30, 20},   // over the left edge
        {630, 470, 20, 20}, // over the bottom right corner
        {100, -5, 10, 10},  // over the top edge
        {700, 10, 5, 5},    // wholly right of the buffer
        {-50, -50, 10, 10}, // wholly above and left
    };
    for (const AREA &a : areas) {
        ASSERT_EQ(0, add_dirty_rect(a.x, a.y, a.w, a.h));
        rectfill(double_buffer, a.x, a.y, a.x + a.w - 1, a.y + a.h - 1, 250);
    }
    auto inside_any = [&](int x, int y) {
        for (const AREA &a : areas)
            if (a.contains(x, y))
                return true;
        return false;
    };

    ASSERT_EQ(0, flush_dirty());
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(inside_any(x, y) ? 250 : 0, getpixel(screen, x, y))
                << "screen at " << x << "," << y;

    ASSERT_EQ(0, restore_dirty());
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(getpixel(original, x, y), getpixel(double_buffer, x, y))
                << "buffer at " << x << "," << y;

    // Inside the rectangles the screen now shows the pattern again; elsewhere it is still 0, since
    // those pixels were not copied in either flush.
    ASSERT_EQ(0, flush_dirty());
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(inside_any(x, y) ? getpixel(original, x, y) : 0, getpixel(screen, x, y))
                << "screen at " << x << "," << y;
    destroy_bitmap(original);
}

// The first allocation in add_dirty_rect is for the rectangle and a later one for its background.
// Whichever fails, the list and the area must stay as they were before the call.
TEST_F(DirtyTest, RectangleWithoutMemoryIsReportedAndLeavesNothingBehind)
{
    struct CASE {
        int failing_allocation;
        const char *message;
    };
    const CASE cases[] = {
        {1, "Not enough memory for dirty rectangle.\n"},
        {2, "Not enough memory for background bitmap on dirty rect.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.message);
        free_dirty();
        ASSERT_EQ(0, init_dirty(640, 480));
        // A good rectangle first, so that the failed call has a list it could damage. Its 10 * 10
        // pixels are the 100 expected below.
        ASSERT_EQ(0, add_dirty_rect(0, 0, 10, 10));
        DIRTY_RECT *head = cur_dirty;

        ::testing::internal::CaptureStderr();
        fail_nth_allocation(c.failing_allocation);
        int result = add_dirty_rect(5, 5, 20, 20);
        // Allocation must work again before the captured text is fetched into a string.
        stop_failing_allocations();
        std::string printed = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(1, result);
        EXPECT_EQ(c.message, printed);
        EXPECT_EQ(head, cur_dirty);
        EXPECT_EQ(nullptr, cur_dirty->next);
        EXPECT_EQ(100, dirty_area);

        // A full cycle after the failure shows that the remaining list can still be copied,
        // restored and let go.
        EXPECT_EQ(0, flush_dirty());
        EXPECT_EQ(0, restore_dirty());
        EXPECT_EQ(0, flush_dirty());
        EXPECT_EQ(nullptr, prev_dirty);
    }
}

TEST_F(DirtyTest, BufferWithoutMemoryIsReported)
{
    // Lets go of the buffer from SetUp, so that a null double_buffer afterwards comes from the
    // failed call.
    free_dirty();
    ::testing::internal::CaptureStderr();
    fail_nth_allocation(1);
    int result = init_dirty(640, 480);
    stop_failing_allocations();
    EXPECT_EQ("Not enough memory for double buffer.\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, result);
    EXPECT_EQ(nullptr, double_buffer);
}

TEST_F(DirtyTest, FreeEmptiesBothListsAndIsSafeWhenNothingIsLeft)
{
    ASSERT_EQ(0, add_dirty_rect(0, 0, 10, 10));
    ASSERT_EQ(0, add_dirty_rect(5, 5, 10, 10));
    // Moves two rectangles to prev_dirty; the one added next goes to cur_dirty, so both lists hold
    // something when freed.
    ASSERT_EQ(0, flush_dirty());
    ASSERT_EQ(0, add_dirty_rect(20, 20, 10, 10));
    ASSERT_EQ(2, list_length(prev_dirty));
    ASSERT_EQ(1, list_length(cur_dirty));

    free_dirty();
    EXPECT_EQ(nullptr, double_buffer);
    EXPECT_EQ(nullptr, prev_dirty);
    EXPECT_EQ(nullptr, cur_dirty);
    EXPECT_EQ(0, dirty_area);

    // As at shut-down after a start-up that never made the buffer.
    free_dirty();
    EXPECT_EQ(nullptr, double_buffer);
}

} // namespace
