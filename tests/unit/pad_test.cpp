#include "control/pad.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/seats.h"
#include "core/controls.h"
#include "pilot/pilot.h"

namespace {

// Pads as the library's Linux driver lays them out: a stick for each pair
// of the kernel's axes, a lone last axis a throttle. Player seats and the
// driver's globals go back as they were; the pilots start with nothing
// seen, whatever an earlier test showed them.
class PadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::memcpy(saved_joy, joy, sizeof saved_joy);
        saved_count = num_joysticks;
        reset_seats();
        reset_pilots(0);
    }

    void TearDown() override
    {
        std::memcpy(joy, saved_joy, sizeof saved_joy);
        num_joysticks = saved_count;
        reset_seats();
    }

    static JOYSTICK_INFO driver_pad(int axes, int buttons)
    {
        JOYSTICK_INFO pad{};
        int s = 0;
        for (int a = 0; a < axes; s++) {
            pad.stick[s].num_axis = a == axes - 1 ? 1 : 2;
            a += pad.stick[s].num_axis;
        }
        pad.num_sticks = s;
        pad.num_buttons = buttons;
        return pad;
    }

    // An Xbox-style pad at rest: both triggers read fully out.
    static JOYSTICK_INFO resting_pad()
    {
        JOYSTICK_INFO pad = driver_pad(8, 11);
        pad.stick[1].axis[0].pos = -127; // left trigger
        pad.stick[2].axis[1].pos = -127; // right trigger
        return pad;
    }

    JOYSTICK_INFO saved_joy[MAX_JOYSTICKS];
    int saved_count = 0;
};

TEST_F(PadTest, SticksDpadAndButtonsPressTheirControls)
{
    const struct {
        const char *name;
        int stick, axis, pos; // stick -1: none
        int button;           // -1: none
        unsigned char want;
    } cases[] = {
        {"at rest", -1, 0, 0, -1, 0},
        {"stick full left", 0, 0, -127, -1, CONTROL_LEFT},
        {"stick at the dead zone's edge", 0, 0, -PAD_DEAD_ZONE, -1, 0},
        {"stick just past it", 0, 0, -PAD_DEAD_ZONE - 1, -1, CONTROL_LEFT},
        {"stick right", 0, 0, PAD_DEAD_ZONE + 1, -1, CONTROL_RIGHT},
        {"stick up", 0, 1, -127, -1, CONTROL_FORWARD},
        {"stick down", 0, 1, 127, -1, CONTROL_REVERSE},
        {"d-pad left", 3, 0, -127, -1, CONTROL_LEFT},
        {"d-pad right", 3, 0, 127, -1, CONTROL_RIGHT},
        {"d-pad up", 3, 1, -127, -1, CONTROL_FORWARD},
        {"d-pad down", 3, 1, 127, -1, CONTROL_REVERSE},
        {"right stick", 1, 1, -127, -1, 0},
        {"left trigger pulled", 1, 0, 127, -1, 0},
        {"first button", -1, 0, 0, PAD_FIRE_BUTTON, CONTROL_FIRE},
        {"second button", -1, 0, 0, PAD_RESPAWN_BUTTON, CONTROL_RESPAWN},
        {"Start", -1, 0, 0, PAD_START_BUTTON, 0},
        {"third button", -1, 0, 0, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JOYSTICK_INFO pad = resting_pad();
        if (c.stick >= 0)
            pad.stick[c.stick].axis[c.axis].pos = c.pos;
        if (c.button >= 0)
            pad.button[c.button].b = 1;
        EXPECT_EQ(c.want, joystick_controls(pad));
    }
}

// Other layouts: a bare two-axis stick, and a pad whose hat is its third
// pair with no triggers in between.
TEST_F(PadTest, OtherLayoutsFindTheirDpad)
{
    JOYSTICK_INFO bare = driver_pad(2, 2);
    bare.stick[0].axis[1].pos = -127;
    EXPECT_EQ(CONTROL_FORWARD, joystick_controls(bare));

    JOYSTICK_INFO hat = driver_pad(6, 12);
    hat.stick[2].axis[0].pos = 127;
    EXPECT_EQ(CONTROL_RIGHT, joystick_controls(hat));

    JOYSTICK_INFO few_buttons = driver_pad(2, 1);
    few_buttons.button[PAD_RESPAWN_BUTTON].b = 1; // beyond the pad's own
    EXPECT_EQ(0, joystick_controls(few_buttons));
}

TEST_F(PadTest, PadAndKeysCountTogetherAndTheComputerIgnoresThePad)
{
    num_joysticks = 2;
    joy[0] = resting_pad();
    joy[1] = resting_pad();
    joy[0].stick[0].axis[0].pos = -127;
    joy[1].button[PAD_FIRE_BUTTON].b = 1;
    player_seats[0].pad = 0;
    player_seats[1].pad = 1;
    key[KEY_UP] = 1;
    read_controls();
    key[KEY_UP] = 0;
    EXPECT_EQ(CONTROL_LEFT | CONTROL_FORWARD, player_controls[0].held);
    EXPECT_EQ(CONTROL_FIRE, player_controls[1].held);

    player_seats[1].computer_level = 3;
    read_controls();
    EXPECT_EQ(CONTROL_LEFT, player_controls[0].held);
    EXPECT_EQ(0, player_controls[1].held);

    player_seats[0].pad = PAD_NONE;
    read_controls();
    EXPECT_EQ(0, player_controls[0].held);
}

// Start pauses once per press, however long it is held, and only from a
// pad that a person flies with.
TEST_F(PadTest, StartCountsOncePerPressOnAPersonsPad)
{
    num_joysticks = 2;
    joy[0] = resting_pad();
    joy[1] = resting_pad();
    player_seats[0].pad = 0;
    player_seats[1].pad = 1;

    poll_pads();
    EXPECT_FALSE(players_press_start());
    joy[0].button[PAD_START_BUTTON].b = 1;
    poll_pads();
    EXPECT_TRUE(players_press_start());
    poll_pads();
    EXPECT_FALSE(players_press_start()) << "still held";
    joy[0].button[PAD_START_BUTTON].b = 0;
    poll_pads();
    joy[0].button[PAD_START_BUTTON].b = 1;
    poll_pads();
    EXPECT_TRUE(players_press_start()) << "pressed again";

    joy[0].button[PAD_START_BUTTON].b = 0;
    poll_pads();
    player_seats[1].computer_level = 1;
    joy[1].button[PAD_START_BUTTON].b = 1;
    poll_pads();
    EXPECT_FALSE(players_press_start()) << "the computer's pad";
}

TEST_F(PadTest, PadsGoToPlayersInOrderUnlessNamed)
{
    const int BY_ORDER = PAD_BY_ORDER;
    const struct {
        const char *name;
        int asked[2];
        bool by_computer[2];
        int present;
        int want[2];
        const char *warning; // a part of it, or "" for none
    } cases[] = {
        {"no pads", {BY_ORDER, BY_ORDER}, {false, false}, 0, {PAD_NONE, PAD_NONE}, ""},
        {"one pad", {BY_ORDER, BY_ORDER}, {false, false}, 1, {0, PAD_NONE}, ""},
        {"two pads", {BY_ORDER, BY_ORDER}, {false, false}, 3, {0, 1}, ""},
        {"Player 1 none", {PAD_NONE, BY_ORDER}, {false, false}, 1, {PAD_NONE, 0}, ""},
        {"Player 2 none", {BY_ORDER, PAD_NONE}, {false, false}, 2, {0, PAD_NONE}, ""},
        {"both none", {PAD_NONE, PAD_NONE}, {false, false}, 2, {PAD_NONE, PAD_NONE}, ""},
        {"Player 2 takes pad 0", {BY_ORDER, 0}, {false, false}, 2, {1, 0}, ""},
        {"Player 1 takes pad 1", {1, BY_ORDER}, {false, false}, 2, {1, 0}, ""},
        {"computer seat skipped", {BY_ORDER, BY_ORDER}, {true, false}, 1, {PAD_NONE, 0}, ""},
        {"computer seat named", {0, BY_ORDER}, {true, false}, 1, {0, PAD_NONE}, ""},
        {"missing pad",
         {3, BY_ORDER},
         {false, false},
         1,
         {PAD_NONE, 0},
         "pad 3 for Player 1 is not connected"},
        {"missing with none",
         {BY_ORDER, 0},
         {false, false},
         0,
         {PAD_NONE, PAD_NONE},
         "pad 0 for Player 2 is not connected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int chosen[2] = {99, 99};
        std::string warnings;
        choose_pads(c.asked, c.by_computer, c.present, chosen, &warnings);
        EXPECT_EQ(c.want[0], chosen[0]);
        EXPECT_EQ(c.want[1], chosen[1]);
        if (*c.warning) {
            EXPECT_NE(std::string::npos, warnings.find(c.warning)) << warnings;
            EXPECT_EQ(1u, std::count(warnings.begin(), warnings.end(), '\n')) << warnings;
        } else {
            EXPECT_EQ("", warnings);
        }
    }
}

// The README's pad table and the manual page name the buttons that the
// game reads: "button N" beside what it does.
TEST_F(PadTest, ReadmeAndManualPageNameTheButtonsTheGameReads)
{
    const std::map<std::string, int> wanted = {
        {"fire", PAD_FIRE_BUTTON},
        {"bring back a lost ship", PAD_RESPAWN_BUTTON},
        {"pause", PAD_START_BUTTON},
    };
    const struct {
        const char *file;
        const char *form; // button number, then what it does
    } documents[] = {
        {"README.md", R"re(\| button (\d+)[^|]*\| ([a-z ]+))re"},
        {"packaging/krel.6", R"re(\.BR "Button (\d+)"[^\n]*\n([a-z ]+))re"},
    };
    for (const auto &d : documents) {
        SCOPED_TRACE(d.file);
        std::ifstream file(std::string(KREL_SOURCE_DIR) + "/" + d.file);
        std::stringstream text;
        text << file.rdbuf();
        std::string all = text.str();
        std::map<std::string, int> listed;
        std::smatch match;
        std::regex form(d.form);
        for (auto it = all.cbegin(); std::regex_search(it, all.cend(), match, form);
             it = match[0].second) {
            for (const auto &w : wanted)
                if (match[2].str().rfind(w.first, 0) == 0)
                    listed[w.first] = std::stoi(match[1]);
        }
        EXPECT_EQ(wanted, listed);
    }
}

} // namespace
