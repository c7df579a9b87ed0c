/*
 * Checks the sprites that make_explosion_frames leaves in the global explosion_frames array, by
 * drawing them on a cleared canvas and reading the palette indices back. The pictures depend on
 * rand, so the fixture seeds it before making them, and a test can work out the same particles by
 * seeding again. The memory test stands outside the fixture because it has to start with no frames
 * made.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "screen/explosion_frames.h"
#include "support.h"

namespace {

const int SIZE = EXPLOSION_FRAME_SIZE;

// A frame's palette indices, row by row; empty when it has no sprite.
std::vector<int> frame_pixels(int frame)
{
    const RLE_SPRITE *sprite = explosion_frames[frame];
    // A sprite of the wrong size is treated like a missing one, and the callers notice by the
    // empty result.
    if (!sprite || sprite->w != SIZE || sprite->h != SIZE)
        return {};
    BITMAP *canvas = create_bitmap_ex(8, SIZE, SIZE);
    // Transparent pixels are not drawn, so they read back as this 0.
    clear_to_color(canvas, 0);
    draw_rle_sprite(canvas, sprite, 0, 0);
    std::vector<int> pixels;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++)
            pixels.push_back(getpixel(canvas, x, y));
    destroy_bitmap(canvas);
    return pixels;
}

int pixel(const std::vector<int> &pixels, int x, int y)
{
    return pixels[y * SIZE + x];
}

class ExplosionFramesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The particles are drawn from rand while the frames are made, so the seed has to be set
        // first.
        srand(SEED);
        make_explosion_frames();
    }
    void TearDown() override
    {
        stop_failing_allocations();
        free_explosion_frames();
    }

    static const unsigned SEED = 2024;
};

TEST_F(ExplosionFramesTest, FramesAreTransparentExceptExplosionColoursInside)
{
    for (int f = 0; f < EXPLOSION_FRAME_COUNT; f++) {
        SCOPED_TRACE(f);
        std::vector<int> pixels = frame_pixels(f);
        ASSERT_EQ(size_t(SIZE * SIZE), pixels.size()) << "no 80x80 sprite";
        for (int i = 0; i < SIZE; i++) {
            EXPECT_EQ(0, pixel(pixels, 0, i)) << "column 0, row " << i;
            EXPECT_EQ(0, pixel(pixels, i, 0)) << "row 0, column " << i;
        }
        // The lowest visible sum, 8, gives 226 + 8 / 4 = 228 and the clamped 63 gives 226 + 15 =
        // 241.
        for (int v : pixels)
            ASSERT_TRUE(v == 0 || (v >= 228 && v <= 241)) << "index " << v;
    }

    std::vector<int> first = frame_pixels(0);
    for (int v : first)
        ASSERT_EQ(0, v) << "frame 0 has brightness 0";

    // Frame 1: all 64 particles still overlap, adding up past the clamp.
    EXPECT_EQ(241, pixel(frame_pixels(1), 40, 40));
}

// The expected picture is gathered pixel by pixel from the particles'
// positions, with the brightness ramp written as described: up by one a
// frame to 16, then down by one every four frames.
TEST_F(ExplosionFramesTest, FramesFollowTheParticleBurst)
{
    // Repeats the numbers SetUp's frames were made from: two for each particle, x before y.
    srand(SEED);
    std::vector<int> vx, vy;
    for (int p = 0; p < 64; p++) {
        // A speed in 1/65536 pixel per frame, at most about half a pixel. By frame 63 a centre
        // lies between 8 and 71, so its blob of 6 pixels each way stays inside the sprite.
        vx.push_back((rand() & 65535) - 32767);
        vy.push_back((rand() & 65535) - 32767);
    }

    // Both sides of the peak and of several steps in the ramp: 17 and 20 give 15, 21 gives 14, 60
    // gives 5 and 61 gives 4.
    for (int f : {1, 8, 15, 16, 17, 20, 21, 40, 57, 60, 61, 62, 63}) {
        SCOPED_TRACE(f);
        int brightness = f <= 16 ? f : 16 - (f - 13) / 4;
        std::vector<int> pixels = frame_pixels(f);
        ASSERT_FALSE(pixels.empty());
        // Row 0 and column 0 stay empty in the sprites whatever the sum, so they are left out
        // here.
        for (int y = 1; y < SIZE; y++) {
            for (int x = 1; x < SIZE; x++) {
                int sum = 0;
                for (int p = 0; p < 64; p++) {
                    int dx = std::abs(x - ((40 * 65536 + f * vx[p]) >> 16));
                    int dy = std::abs(y - ((40 * 65536 + f * vy[p]) >> 16));
                    // A blob is 13 pixels square and halves in brightness for every 3 steps from
                    // its centre: at 16, a pixel 4 steps away gets 8.
                    if (dx <= 6 && dy <= 6)
                        sum += brightness >> ((dx + dy) / 3);
                }
                int v = sum > 63 ? 63 : sum;
                int expected = v <= 7 ? 0 : 226 + v / 4;
                ASSERT_EQ(expected, pixel(pixels, x, y)) << "at " << x << "," << y;
            }
        }
    }
}

// Taking a fixed count of numbers, 64 particles times two, keeps whatever draws from rand
// afterwards in step for a given seed.
TEST_F(ExplosionFramesTest, SameSeedSamePicturesAndExactly128RandomNumbersTaken)
{
    std::vector<std::vector<int>> before;
    for (int f = 0; f < EXPLOSION_FRAME_COUNT; f++)
        before.push_back(frame_pixels(f));
    free_explosion_frames();

    srand(SEED);
    for (int i = 0; i < 128; i++)
        rand();
    // The 129th number of the sequence, which must also be the first one left after the frames are
    // made.
    int next_after_frames = rand();

    srand(SEED);
    make_explosion_frames();
    EXPECT_EQ(next_after_frames, rand());
    for (int f = 0; f < EXPLOSION_FRAME_COUNT; f++)
        ASSERT_EQ(before[f], frame_pixels(f)) << "frame " << f;

    free_explosion_frames();
    srand(SEED + 1);
    make_explosion_frames();
    EXPECT_NE(before[32], frame_pixels(32)) << "the seed makes no difference";
}

TEST(ExplosionFramesMemory, FramesThatCannotBeMadeStayEmptyAndFreeingIsSafe)
{
    // Never filled: nothing to free.
    free_explosion_frames();

    // From the first allocation on (no work bitmap) to later ones (the
    // first frames made, the rest not).
    for (int failing : {1, 2, 3, 4, 10, 40}) {
        SCOPED_TRACE(failing);
        fail_nth_allocation(failing);
        make_explosion_frames();
        stop_failing_allocations();

        bool gap_seen = false;
        for (int f = 0; f < EXPLOSION_FRAME_COUNT; f++) {
            // Once one frame is missing, all later ones must be missing too.
            if (!explosion_frames[f])
                gap_seen = true;
            else
                EXPECT_FALSE(gap_seen) << "frame " << f << " made after a failure";
        }
        // Even a failure at the 40th allocation must leave at least one frame unmade.
        EXPECT_TRUE(gap_seen);
        free_explosion_frames();
        for (RLE_SPRITE *frame : explosion_frames)
            EXPECT_EQ(nullptr, frame);
    }
}

} // namespace
