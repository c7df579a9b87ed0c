// The pads as the game reads them from the kernel's joystick devices,
// here the stand-in linked into this program: layouts that the driver
// names or does not, pads that go away mid-press and pads that come late.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "control/pad.h"
#include "core/controls.h"
#include "fake_pad.h"
#include "pad_fixture.h"

namespace {

using e2e::FakePad;

const int FULL = 32767;

const char *const SETTINGS[] = {"AXES", "BUTTONS", "AXIS_MAP", "BUTTON_MAP"};

class PadDeviceTest : public PadFixture {
  protected:
    void SetUp() override
    {
        PadFixture::SetUp();
        clear_settings();
    }

    // The pad code lets go of its devices first, then the FakePads go, and the base removes the
    // folder with their pipes last. The base calls remove_pads() again, so a second call has to be
    // harmless.
    void TearDown() override
    {
        remove_pads();
        pads.clear();
        clear_settings();
        PadFixture::TearDown();
    }

    // Unsets each pad's own variables, such as KREL_FAKE_PAD_0 and KREL_FAKE_PAD_0_AXES, and also
    // the forms without a number, such as KREL_FAKE_PAD_AXES.
    static void clear_settings()
    {
        for (int n = 0; n < PAD_COUNT; n++) {
            std::string pad = device_variable(n);
            unsetenv(pad.c_str());
            for (const char *what : SETTINGS)
                unsetenv((pad + "_" + what).c_str());
        }
        for (const char *what : SETTINGS)
            unsetenv((std::string("KREL_FAKE_PAD_") + what).c_str());
    }

    // Names the device before its pipe is made, so that both use the same path. The reference
    // returned stays good while more pads are added, because the vector holds pointers, but it
    // dangles after pads.clear().
    FakePad &plug_in(int n, const std::vector<int> &rest = FakePad::common_rest())
    {
        name_device(n);
        pads.push_back(std::make_unique<FakePad>(dir, n, rest));
        // An ASSERT cannot stand here, as it returns nothing and this function returns a
        // reference; a pad that failed to open is reported and the test goes on.
        EXPECT_TRUE(pads.back()->ok());
        return *pads.back();
    }

    // Polls as the frames do until the condition holds; a pad is looked
    // for once a second.
    static bool poll_until(const std::function<bool()> &condition)
    {
        // Three probe periods leave room for a probe that has just gone by when the pad appears,
        // and for a slow machine.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * PAD_PROBE_MS);
        for (;;) {
            poll_pads();
            if (condition())
                return true;
            // The time is looked at after the condition, so at least one poll and one check happen
            // however late the call starts.
            if (std::chrono::steady_clock::now() > end)
                return false;
            usleep(1000);
        }
    }

    // Owned here rather than by the test's locals, so TearDown can destroy the pads after
    // remove_pads() even when an ASSERT ends a test early.
    std::vector<std::unique_ptr<FakePad>> pads;
};

// Joins the codes with commas in the order given, the form the map variables take: {0, 1, 16}
// becomes "0,1,16". The place in the list is the axis or button number that the moves below use.
std::string codes(std::initializer_list<int> list)
{
    std::string text;
    for (int code : list)
        text += (text.empty() ? "" : ",") + std::to_string(code);
    return text;
}

// What a move on the pad does, each from the pad at rest.
struct MOVE {
    bool axis; // else a button
    int number;
    int value;
    // The exact set of controls expected while the move is held, so an extra control fails as much
    // as a missing one; 0 stands for a move that must do nothing.
    unsigned char controls;
    bool start;
};

TEST_F(PadDeviceTest, EachLayoutSteersFiresAndPausesWithItsOwnControls)
{
    // Here Start is number 9 and number 7 is BTN_TR2, while in the common layout number 7 is
    // Start. A pad code that went by number alone would pause on the wrong button.
    const std::string ps_buttons =
        codes({BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_TL2, BTN_TR2,
               BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR});
    // Eight named buttons without BTN_START, so number 7 must not pause, although it does so on a
    // pad whose buttons have no names.
    const std::string stick_buttons = codes(
        {BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP, BTN_TOP2, BTN_PINKIE, BTN_BASE, BTN_BASE2});
    const struct {
        const char *name;
        int axes;
        std::string axis_map; // empty: the common layout's
        int buttons;
        std::string button_map;
        // Needs one value for each axis, since the loop looks up the rest position by axis number
        // when it undoes a move. Triggers rest at -FULL, and the lean of -6000 and 5000 has to be
        // small enough to steer nothing.
        std::vector<int> rest; // each axis at rest
        std::vector<MOVE> moves;
    } cases[] = {
        {"2 axes, a d-pad as its stick",
         2,
         codes({ABS_X, ABS_Y}),
         8,
         "",
         {-6000, 5000},
         {{true, 0, -FULL, CONTROL_LEFT, false}, {true, 1, -FULL, CONTROL_FORWARD, false}}},
        {"4 axes, a stick and a d-pad",
         4,
         codes({ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}),
         8,
         "",
         {-6000, 5000, 0, 0},
         {{true, 0, FULL, CONTROL_RIGHT, false},
          {true, 2, -FULL, CONTROL_LEFT, false},
          {true, 3, FULL, CONTROL_REVERSE, false}}},
        {"6 axes, sticks and triggers, the d-pad as buttons",
         6,
         codes({ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ}),
         11,
         "",
         {-6000, 5000, -FULL, 0, 0, -FULL},
         {{true, 1, FULL, CONTROL_REVERSE, false},
          {true, 2, FULL, 0, false},
          {true, 4, -FULL, 0, false},
          {true, 5, FULL, 0, false}}},
        {"8 axes, the common layout",
         8,
         "",
         11,
         "",
         FakePad::common_rest(),
         {{true, 6, FULL, CONTROL_RIGHT, false},
          {true, 7, -FULL, CONTROL_FORWARD, false},
          {true, 5, FULL, 0, false},
          {true, 3, -FULL, 0, false},
          {false, 0, 1, CONTROL_FIRE, false},
          {false, 1, 1, CONTROL_RESPAWN, false},
          {false, 7, 1, 0, true},
          {false, 6, 1, 0, false}}},
        {"8 axes and 13 buttons, a PlayStation-style pad",
         8,
         "",
         13,
         ps_buttons,
         FakePad::common_rest(),
         {{false, 0, 1, CONTROL_FIRE, false},
          {false, 7, 1, 0, false},
          {false, 9, 1, 0, true},
          {true, 6, -FULL, CONTROL_LEFT, false}}},
        {"a flight stick, its buttons named but none Start",
         4,
         codes({ABS_X, ABS_Y, ABS_THROTTLE, ABS_RUDDER}),
         8,
         stick_buttons,
         {-6000, 5000, -FULL, 0},
         {{false, 0, 1, CONTROL_FIRE, false},
          {false, 1, 1, CONTROL_RESPAWN, false},
          {false, 7, 1, 0, false},
          {true, 2, FULL, 0, false}}},
        {"a layout the driver does not name",
         6,
         "none",
         11,
         "none",
         {-6000, 5000, -FULL, 0, 0, -FULL},
         {{true, 0, -FULL, CONTROL_LEFT, false},
          {true, 4, FULL, 0, false},
          {true, 5, FULL, 0, false},
          {false, 0, 1, CONTROL_FIRE, false},
          {false, 7, 1, 0, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The variables are set before the pad is plugged in and installed, so the layout is in
        // place by the time the device is opened.
        setenv("KREL_FAKE_PAD_0_AXES", std::to_string(c.axes).c_str(), 1);
        setenv("KREL_FAKE_PAD_0_BUTTONS", std::to_string(c.buttons).c_str(), 1);
        // An empty map leaves the variable unset instead of setting it to an empty text. The text
        // "none" is passed on as it is and gives the layout without names.
        if (!c.axis_map.empty())
            setenv("KREL_FAKE_PAD_0_AXIS_MAP", c.axis_map.c_str(), 1);
        if (!c.button_map.empty())
            setenv("KREL_FAKE_PAD_0_BUTTON_MAP", c.button_map.c_str(), 1);
        // At rest the left stick leans a little and the triggers, where
        // there are any, are fully out.
        FakePad &pad = plug_in(0, c.rest);
        install_pads();
        ASSERT_EQ(1, pads_present());
        poll_pads();
        EXPECT_EQ(0, pad_controls(0)) << "moves at rest";
        for (const MOVE &m : c.moves) {
            SCOPED_TRACE((m.axis ? "axis " : "button ") + std::to_string(m.number));
            if (m.axis)
                pad.axis(m.number, m.value);
            else
                pad.button(m.number, m.value != 0);
            poll_pads();
            // Controls are compared as a whole value and not bit by bit, so a trigger that also
            // steered would show up here.
            EXPECT_EQ(m.controls, pad_controls(0));
            EXPECT_EQ(m.start, pad_start_pressed(0));
            // An axis goes back to its own rest value and not to 0: axis 5 of the six-axis pad
            // returns to -32767, because 0 would leave that trigger half pulled for the next move.
            if (m.axis)
                pad.axis(m.number, c.rest[m.number]);
            else
                pad.button(m.number, false);
            poll_pads();
            EXPECT_EQ(0, pad_controls(0)) << "not back at rest";
        }
        // Without this the next case would inherit the maps: the common layout leaves its axis map
        // unset and would get the six-axis one from the case before it.
        remove_pads();
        pads.clear();
        clear_settings();
    }
}

TEST_F(PadDeviceTest, APadThatGoesAwayLetsGoOfEverythingHeld)
{
    FakePad &pad = plug_in(0);
    install_pads();
    // With both players asking by order, the one pad present goes to Player 1, whose index is 0.
    // An empty text from seat_pads() means it has nothing to complain about.
    int asked[2] = {PAD_BY_ORDER, PAD_BY_ORDER};
    EXPECT_EQ("", seat_pads(asked));
    ASSERT_EQ(0, player_seats[0].pad);
    // A steering axis and a button are both held when the pad goes, and the test sends no release
    // for either, so the pad code itself has to let go of them.
    pad.axis(0, -FULL);
    pad.button(0, true);
    poll_pads();
    ASSERT_EQ(CONTROL_LEFT | CONTROL_FIRE, pad_controls(0));

    // Capturing starts just before the unplugging, so the text compared below is what this one
    // poll says and nothing from the seating.
    testing::internal::CaptureStderr();
    pad.unplug();
    poll_pads();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, pad_controls(0));
    EXPECT_EQ(0, pads_present());
    // The seat is emptied along with the controls, which leaves Player 1 open to a pad that comes
    // later. In the message pads count from 0 and players from 1.
    EXPECT_EQ(PAD_NONE, player_seats[0].pad);
    EXPECT_EQ("krel: warning: pad 0 of Player 1 is gone; Player 1 plays without a pad\n", said);
}

// A pad plugged in during play goes to the first player who has none and
// wants one; plugged in again, a pad that went away is its player's again.
TEST_F(PadDeviceTest, APadPluggedInDuringPlayGoesToAPlayerWithout)
{
    const struct {
        const char *name;
        // What each player asks for: PAD_BY_ORDER takes what comes, PAD_NONE refuses a pad, and a
        // number waits for that very pad.
        int asked[2];
        int computer[2];
        int late;    // the device plugged in
        int want[2]; // the seats' pads after it
        const char *said;
    } cases[] = {
        {"Player 1 first",
         {PAD_BY_ORDER, PAD_BY_ORDER},
         {0, 0},
         1,
         {1, PAD_NONE},
         "krel: pad 1 is connected; Player 1 flies with it\n"},
        {"past a player without a pad by choice",
         {PAD_NONE, PAD_BY_ORDER},
         {0, 0},
         0,
         {PAD_NONE, 0},
         "krel: pad 0 is connected; Player 2 flies with it\n"},
        {"past the computer",
         {PAD_BY_ORDER, PAD_BY_ORDER},
         {3, 0},
         0,
         {PAD_NONE, 0},
         "krel: pad 0 is connected; Player 2 flies with it\n"},
        {"the pad a player named",
         {PAD_BY_ORDER, 2},
         {0, 0},
         2,
         {PAD_NONE, 2},
         "krel: pad 2 is connected; Player 2 flies with it\n"},
        {"nobody wants it", {PAD_NONE, PAD_NONE}, {0, 0}, 0, {PAD_NONE, PAD_NONE}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The seats are global and the case before has changed them, so they are reset before this
        // case's computer levels go in.
        reset_seats();
        for (int p = 0; p < 2; p++)
            player_seats[p].computer_level = c.computer[p];
        // The device has a name but no pipe yet when install_pads() runs. That is how a pad not
        // plugged in looks, and the check for 0 pads present confirms it.
        name_device(c.late);
        install_pads();
        testing::internal::CaptureStderr();
        seat_pads(c.asked);
        ASSERT_EQ(0, pads_present());
        FakePad &pad = plug_in(c.late);
        bool came = poll_until([&] { return pads_present() == 1; });
        // One more poll after the pad has been seen, before the output is collected, so a message
        // repeated on the next frame would spoil the exact comparison.
        poll_pads();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(came) << "the pad was not found";
        EXPECT_EQ(c.want[0], player_seats[0].pad);
        EXPECT_EQ(c.want[1], player_seats[1].pad);
        EXPECT_EQ(c.said, said);
        // Controls are looked up by pad number, not by player, so this also holds for the case in
        // which nobody flies with the pad.
        pad.button(0, true);
        poll_pads();
        EXPECT_EQ(CONTROL_FIRE, pad_controls(c.late));
        remove_pads();
        pads.clear();
        clear_settings();
    }

    SCOPED_TRACE("plugged in again");
    reset_seats();
    plug_in(0);
    install_pads();
    // Pad 0 starts as Player 1's, goes away and comes back under the same number; the seat must
    // find it again without another call to seat_pads().
    int asked[2] = {PAD_BY_ORDER, PAD_BY_ORDER};
    seat_pads(asked);
    testing::internal::CaptureStderr();
    pads.back()->unplug();
    poll_pads();
    ASSERT_EQ(PAD_NONE, player_seats[0].pad);
    // The old FakePad is destroyed before a new one is made for the same path, so its clean-up
    // cannot touch the new pipe.
    pads.clear();
    plug_in(0);
    EXPECT_TRUE(poll_until([&] { return player_seats[0].pad == 0; }));
    // Ends the capture begun before the unplugging and drops the text, as the messages have been
    // compared above.
    testing::internal::GetCapturedStderr();
}

} // namespace
