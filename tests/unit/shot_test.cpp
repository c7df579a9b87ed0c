/*
 * Checks a shot's picture, position and lifetime against its age, and whether its drawing turns
 * with its heading. Each case creates one shot through the fixture, runs a single update or draw,
 * and compares the object, the object list or the pixels in the double buffer. A shot still alive
 * is removed, so that it does not reach the next case.
 */
#include "data/resources.h"
#include "object_fixture.h"

namespace {

using ShotTest = ObjectFixture;

// One update at the given age decides: first picture, fade picture, or
// gone without a last move.
TEST_F(ShotTest, AgeSetsTheFadePictureAndEndsTheShot)
{
    // Each limit is tried at its last age and one past it: the first kind keeps its picture to
    // 500, fades to 750 and is gone at 751.
    const struct {
        int kind;
        uint32_t age;
        bool alive;
        int want_sprite;
        int want_x;
    } cases[] = {
        {OBJ_SHOT1, 500, true, SHOT1_PIC, 1030},       {OBJ_SHOT1, 501, true, SHOT1_FADE_PIC, 1030},
        {OBJ_SHOT1, 750, true, SHOT1_FADE_PIC, 1030},  {OBJ_SHOT1, 751, false, 0, 0},
        {OBJ_SHOT2, 800, true, SHOT2_PIC, 1020},       {OBJ_SHOT2, 801, true, SHOT2_FADE_PIC, 1020},
        {OBJ_SHOT2, 1200, true, SHOT2_FADE_PIC, 1020}, {OBJ_SHOT2, 1201, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " age " << c.age);
        game_clock = 4294967000u; // the age survives the clock's wrap
        OBJECT *shot = create_object(c.kind, 1000, 1000, 0);
        // The unsigned sum wraps past 4294967295: at age 500 the clock stands at 204.
        game_clock = 4294967000u + c.age;
        update_objects();
        if (c.alive) {
            ASSERT_EQ(1u, listed().size());
            EXPECT_EQ(c.want_sprite, shot->sprite);
            EXPECT_EQ(c.want_x, shot->x);
            remove_object(shot);
        } else {
            EXPECT_TRUE(listed().empty());
        }
    }
}

BITMAP *box_at_centre(int w, int h)
{
    BITMAP *box = create_bitmap(w, h);
    blit(double_buffer, box, 320 - w / 2, 240 - h / 2, 0, 0, w, h);
    return box;
}

// Both bitmaps must have the same size, since the loops take their bounds from a.
bool same_pixels(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return false;
    return true;
}

// Player 1's shot ignores its heading when drawn; Player 2's turns with it.
TEST_F(ShotTest, OnlyPlayer2ShotsAreDrawnTurned)
{
    const struct {
        int kind, picture;
        bool turns;
    } cases[] = {{OBJ_SHOT1, SHOT1_PIC, false}, {OBJ_SHOT2, SHOT2_PIC, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        BITMAP *image = static_cast<BITMAP *>(game_data[c.picture].dat);
        BITMAP *drawn[2];
        int angles[2] = {0, 64};
        for (int i = 0; i < 2; i++) {
            clear_bitmap(double_buffer);
            OBJECT *shot = create_object(c.kind, 3205, 2409, angles[i]);
            draw_objects();
            ASSERT_NE(nullptr, cur_dirty);
            EXPECT_EQ(320 - image->w / 2, cur_dirty->x);
            EXPECT_EQ(240 - image->h / 2, cur_dirty->y);
            EXPECT_EQ(image->w, cur_dirty->background->w);
            remove_object(shot);
            // A copy is kept, since the next pass clears the double buffer.
            drawn[i] = box_at_centre(image->w, image->h);
        }
        EXPECT_TRUE(same_pixels(drawn[0], image));
        // Unequal is right here: a kind that turns must give two different pictures.
        EXPECT_NE(c.turns, same_pixels(drawn[0], drawn[1]));
        destroy_bitmap(drawn[0]);
        destroy_bitmap(drawn[1]);
    }
}

} // namespace
