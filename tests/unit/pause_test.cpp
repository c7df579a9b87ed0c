#include "app/pause.h"
#include "app/seats.h"
#include "data/resources.h"
#include "objects/shot.h"
#include "screen_fixture.h"

namespace {

// Stands in for the keyboard: after a few idle polls of the wait, a long
// time passes, a key goes down and one key press waits in the buffer
// until it is read.
int idle_polls;
bool key_waiting;

int fake_keypressed()
{
    if (!key_waiting && ++idle_polls == 3) {
        game_clock += 60000;
        key[KEY_UP] = 1;
        key_waiting = true;
    }
    return key_waiting;
}

int fake_readkey()
{
    key_waiting = false;
    return 'x';
}

class PauseTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        idle_polls = 0;
        key_waiting = false;
        install_keyboard_hooks(fake_keypressed, fake_readkey);
    }

    void TearDown() override
    {
        install_keyboard_hooks(nullptr, nullptr);
        ScreenFixture::TearDown();
    }
};

TEST_F(PauseTest, ShowsThePictureCentredAndReleasesEveryKey)
{
    key[KEY_P] = 1;
    key[KEY_LEFT] = 1;
    read_controls();
    pause_game();

    EXPECT_FALSE(key_waiting) << "the key that ended the pause was not thrown away";
    for (int k = 0; k < KEY_MAX; k++)
        EXPECT_EQ(0, key[k]) << "key " << k << " still reads as held";
    EXPECT_EQ(0, player_controls[0].held) << "the frame after the pause still turns";

    RLE_SPRITE *picture = static_cast<RLE_SPRITE *>(game_data[PAUSE_PIC].dat);
    int x = (640 - picture->w) / 2;
    int y = (480 - picture->h) / 2;
    BITMAP *expected = create_bitmap(700, 500);
    clear_to_color(expected, 7);
    draw_rle_sprite(expected, picture, x, y);
    int differing = 0;
    for (int py = 0; py < 500; py++)
        for (int px = 0; px < 700; px++)
            differing += getpixel(screen, px, py) != getpixel(expected, px, py);
    destroy_bitmap(expected);
    EXPECT_EQ(0, differing) << "pixels of the screen unlike the centred picture";

    // Its rectangle is in the frame's dirty list, so the flush removes it.
    ASSERT_NE(nullptr, cur_dirty);
    EXPECT_EQ(x, cur_dirty->x);
    EXPECT_EQ(y, cur_dirty->y);
    EXPECT_EQ(picture->w, cur_dirty->background->w);
    EXPECT_EQ(picture->h, cur_dirty->background->h);
}

// A minute of pause costs a shot none of its life and a ship none of
// its reload time or update schedule.
TEST_F(PauseTest, NoGameTimePassesDuringThePause)
{
    game_clock = 1000;
    ship1 = create_object(OBJ_SHIP1, 4800, 2400, 192);
    ASSERT_NE(nullptr, ship1);
    OBJECT *shot = create_object(OBJ_SHOT1, 1000, 1000, 0);
    ASSERT_NE(nullptr, shot);
    game_clock = 1003;
    update_objects();
    OBJECT before_ship = *ship1;
    OBJECT before_shot = *shot;

    pause_game();
    EXPECT_EQ(1003u, game_clock.load());

    key[KEY_RCONTROL] = 1;
    game_clock += 1;
    update_objects();
    ASSERT_EQ(2u, listed().size()) << "the shot expired or the ship fired";
    EXPECT_EQ(before_ship.last_update, ship1->last_update);
    EXPECT_EQ(before_ship.last_fire, ship1->last_fire);
    EXPECT_EQ(before_shot.born, shot->born);
    EXPECT_EQ(before_shot.last_update, shot->last_update);
}

} // namespace
