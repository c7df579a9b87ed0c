// A pad beside the keys: both count, a ship the computer flies ignores
// its pad, and Start counts once a press.
#include <allegro.h>
#include <gtest/gtest.h>

#include "app/seats.h"
#include "control/pad.h"
#include "core/controls.h"
#include "fake_pad.h"
#include "pad_fixture.h"

namespace {

// Checks what reaches the players once pads, keys and computer seats are combined. SetUp plugs in
// two pads and seats them by order, so pad 0 belongs to Player 1 and pad 1 to Player 2. The tests
// then send events, call read_controls() or poll_pads(), and look at the result for each player.
class PadSeatsTest : public PadFixture {
  protected:
    void SetUp() override
    {
        PadFixture::SetUp();
        for (int n = 0; n < 2; n++) {
            name_device(n);
            pads[n] = std::make_unique<e2e::FakePad>(dir, n);
        }
        // Both pads exist before this call, so they are found at once and the tests need not wait
        // for a probe.
        install_pads();
        int asked[2] = {PAD_BY_ORDER, PAD_BY_ORDER};
        seat_pads(asked);
    }

    void TearDown() override
    {
        remove_pads();
        for (auto &pad : pads)
            pad.reset();
        PadFixture::TearDown();
    }

    std::unique_ptr<e2e::FakePad> pads[2];
};

TEST_F(PadSeatsTest, PadAndKeysCountTogetherAndTheComputerIgnoresThePad)
{
    ASSERT_EQ(0, player_seats[0].pad);
    ASSERT_EQ(1, player_seats[1].pad);
    pads[0]->axis(e2e::PAD_LEFT_X, -32767);
    pads[1]->button(e2e::PAD_FIRE, true);
    key[KEY_UP] = 1;
    read_controls();
    // Allegro's key array is global, so the key is let go by hand, and the second read sees the
    // pad alone.
    key[KEY_UP] = 0;
    EXPECT_EQ(CONTROL_LEFT | CONTROL_FORWARD, player_controls[0].held);
    EXPECT_EQ(CONTROL_FIRE, player_controls[1].held);

    player_seats[1].computer_level = 3;
    read_controls();
    EXPECT_EQ(CONTROL_LEFT, player_controls[0].held);
    // Just the fire bit is looked at, since the computer may hold controls of its own.
    EXPECT_EQ(0, player_controls[1].held & CONTROL_FIRE);
}

TEST_F(PadSeatsTest, StartCountsOncePerPressOnAPersonsPad)
{
    poll_pads();
    EXPECT_FALSE(players_press_start());
    pads[0]->button(e2e::PAD_START, true);
    poll_pads();
    EXPECT_TRUE(players_press_start());
    poll_pads();
    EXPECT_FALSE(players_press_start()) << "still held";
    pads[0]->button(e2e::PAD_START, false);
    poll_pads();
    pads[0]->button(e2e::PAD_START, true);
    poll_pads();
    EXPECT_TRUE(players_press_start()) << "pressed again";

    // This release and the other pad's press arrive in the same poll, so a true result could come
    // from pad 1 alone.
    pads[0]->button(e2e::PAD_START, false);
    player_seats[1].computer_level = 3;
    pads[1]->button(e2e::PAD_START, true);
    poll_pads();
    EXPECT_FALSE(players_press_start()) << "the computer's pad";
}

} // namespace
