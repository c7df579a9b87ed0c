#include "app/frame.h"
#include "screen_fixture.h"

namespace {

// The keyboard buffer: empty at the pause's first look, then one key.
int polls;
bool key_waiting;

int fake_keypressed()
{
    if (!key_waiting && ++polls == 2)
        key_waiting = true;
    return key_waiting;
}

int fake_readkey()
{
    key_waiting = false;
    return 'x';
}

int pixels_unlike(BITMAP *bmp, int colour)
{
    int count = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            count += getpixel(bmp, x, y) != colour;
    return count;
}

class CommandTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        polls = 0;
        key_waiting = false;
        install_keyboard_hooks(fake_keypressed, fake_readkey);
    }

    void TearDown() override
    {
        install_keyboard_hooks(nullptr, nullptr);
        quit_game = 0;
        ScreenFixture::TearDown();
    }
};

TEST_F(CommandTest, NoKeyHeldDoesNothing)
{
    handle_commands();
    EXPECT_EQ(nullptr, ship1);
    EXPECT_EQ(0, quit_game);
    EXPECT_FALSE(exists("krel0.bmp"));
    EXPECT_EQ(0, polls) << "paused";
}

// All four keys in one frame: respawn, quit, screenshot, then the pause,
// so the screenshot does not show the pause picture.
TEST_F(CommandTest, AllCommandKeysActInTheirOrder)
{
    key[KEY_SPACE] = key[KEY_ESC] = key[KEY_F12] = key[KEY_P] = 1;

    handle_commands();

    EXPECT_NE(nullptr, ship1);
    EXPECT_NE(nullptr, ship2);
    EXPECT_EQ(1, quit_game);
    EXPECT_FALSE(key_waiting) << "no pause ended by a key";
    EXPECT_FALSE(exists("krel1.bmp"));
    PALETTE palette;
    BITMAP *shot = load_bmp("krel0.bmp", palette);
    ASSERT_NE(nullptr, shot);
    EXPECT_EQ(0, pixels_unlike(shot, 7)) << "the screenshot shows the pause";
    destroy_bitmap(shot);
    EXPECT_LT(0, pixels_unlike(screen, 7)) << "no pause picture on the screen";
}

} // namespace
