/*
 * Checks the path from a raw joystick to a player's controls. pad_layout picks axis and button
 * numbers from what the driver reports, read_pad_controls turns axis values into control bits
 * through such a layout, and choose_pads deals the connected pads to the two players. These tests
 * build their input by hand, so no joystick is needed. The last test instead reads the README and
 * the manual page under KREL_SOURCE_DIR, so the source tree must be there at run time. The fixture
 * resets the seats and pilots, which other tests share.
 */
#include "control/pad.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "app/seats.h"
#include "core/controls.h"
#include "pilot/pilot.h"

namespace {

// Player seats go back as they were; the pilots start with nothing seen,
// whatever an earlier test showed them.
class PadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_seats();
        reset_pilots(0);
    }

    void TearDown() override
    {
        reset_seats();
    }

    // The common layout, an Xbox-style pad, resting as a worn one does:
    // the left stick a little off centre, both triggers fully out.
    static PAD resting_pad()
    {
        PAD pad;
        pad.axes = 8;
        pad.buttons = 11;
        // The layout points at axes 0, 1, 6 and 7 only. The triggers on axes 2 and 5 rest at
        // -32767, a full lean if they were ever read as steering.
        pad.layout = {0, 1, 6, 7, PAD_FIRE_BUTTON, PAD_RESPAWN_BUTTON, PAD_START_BUTTON};
        const int rest[8] = {-6000, 5000, -32767, 0, 0, -32767, 0, 0};
        // Value and centre start equal, so a fresh pad leans nowhere until a test moves an axis.
        for (int a = 0; a < 8; a++)
            pad.value[a] = pad.centre[a] = rest[a];
        return pad;
    }
};

// How far an axis must lean, measured from where it rested against the
// room on that side.
TEST_F(PadTest, AxesLeanFromWhereTheyRested)
{
    // The room to the right of the rest point is 32767 + 6000 = 38767, so one 127th of it is about
    // 305. The division rounds down, which keeps this value on or just inside the edge, where it
    // must still read as 0. The case 400 further on is more than one whole 127th past it. The true
    // middle is 6000 from rest, between 19 and 20 parts, so that case fails if the dead zone drops
    // below 19.
    const int EDGE_RIGHT = -6000 + (32767 + 6000) * PAD_DEAD_ZONE / 127;
    const struct {
        const char *name;
        int axis, value;
        unsigned char want;
    } cases[] = {
        {"at rest", 0, -6000, 0},
        {"stick back at the true middle", 0, 0, 0},
        {"stick full left", 0, -32767, CONTROL_LEFT},
        {"stick full right", 0, 32767, CONTROL_RIGHT},
        {"stick at the dead zone's edge", 0, EDGE_RIGHT, 0},
        {"stick past it", 0, EDGE_RIGHT + 400, CONTROL_RIGHT},
        {"stick up", 1, -32767, CONTROL_FORWARD},
        {"stick down", 1, 32767, CONTROL_REVERSE},
        {"d-pad left", 6, -32767, CONTROL_LEFT},
        {"d-pad down", 7, 32767, CONTROL_REVERSE},
        {"left trigger pulled", 2, 32767, 0},
        {"right stick", 4, -32767, 0},
    };
    // Each case starts from a fresh pad, so just one axis is away from its rest.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PAD pad = resting_pad();
        pad.value[c.axis] = c.value;
        EXPECT_EQ(c.want, read_pad_controls(pad));
    }

    // An axis that rested at one end leans only the other way.
    PAD pad = resting_pad();
    // With the centre at -32767 there is no room at all on the left, and the room on the right is
    // 65534. The empty side must read as no lean.
    pad.centre[0] = pad.value[0] = -32767;
    EXPECT_EQ(0, read_pad_controls(pad));
    pad.value[0] = 32767;
    EXPECT_EQ(CONTROL_RIGHT, read_pad_controls(pad));
}

TEST_F(PadTest, LayoutFollowsWhatTheDriverNames)
{
    const uint8_t common_axes[8] = {ABS_X,  ABS_Y,  ABS_Z,     ABS_RX,
                                    ABS_RY, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
    // ABS_HAT0Y is missing, so the hat is given up whole: hat_x is -1 too, although its axis is
    // there at index 2.
    const uint8_t one_hat_axis[3] = {ABS_X, ABS_Y, ABS_HAT0X};
    // The position in the map is the button number: BTN_START stands at index 9, so Start is 9.
    // Without a map Start falls back to 7, which needs at least 8 buttons; a pad with 7 has
    // numbers 0 to 6 and gets -1.
    const uint16_t ps_buttons[10] = {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST,   BTN_TL,
                                     BTN_TR,    BTN_TL2,  BTN_TR2,   BTN_SELECT, BTN_START};
    // Neither button is a gamepad one, yet fire and respawn are still expected at 0 and 1.
    const uint16_t stick_buttons[2] = {BTN_TRIGGER, BTN_THUMB};
    const struct {
        const char *name;
        int axes;
        const uint8_t *axis_map;
        int buttons;
        const uint16_t *button_map;
        PAD_LAYOUT want;
    } cases[] = {
        {"common", 8, common_axes, 10, ps_buttons, {0, 1, 6, 7, 0, 1, 9}},
        {"nothing named", 8, nullptr, 11, nullptr, {0, 1, -1, -1, 0, 1, 7}},
        {"too few buttons for Start", 8, nullptr, 7, nullptr, {0, 1, -1, -1, 0, 1, -1}},
        {"half a hat", 3, one_hat_axis, 2, stick_buttons, {0, 1, -1, -1, 0, 1, -1}},
        {"one axis, one button", 1, nullptr, 1, nullptr, {-1, -1, -1, -1, 0, -1, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are compared one by one below, so a failure tells which of them is wrong.
        PAD_LAYOUT l = pad_layout(c.axes, c.axis_map, c.buttons, c.button_map);
        EXPECT_EQ(c.want.stick_x, l.stick_x);
        EXPECT_EQ(c.want.stick_y, l.stick_y);
        EXPECT_EQ(c.want.hat_x, l.hat_x);
        EXPECT_EQ(c.want.hat_y, l.hat_y);
        EXPECT_EQ(c.want.fire, l.fire);
        EXPECT_EQ(c.want.respawn, l.respawn);
        EXPECT_EQ(c.want.start, l.start);
    }
}

TEST_F(PadTest, PadsGoToPlayersInOrderUnlessNamed)
{
    const int BY_ORDER = PAD_BY_ORDER;
    // A pad asked for by number is set aside before the seats served by order choose: when Player
    // 2 asks for pad 0, Player 1 gets pad 1. A computer's seat gets a pad only when it names one.
    // Asking for a pad that is not connected leaves that player without one, and the other player
    // may still take pad 0.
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
        // No case expects 99, so a seat that choose_pads leaves unwritten fails the test.
        int chosen[2] = {99, 99};
        std::string warnings;
        // The first c.present pads are connected, numbered from 0.
        bool connected[PAD_COUNT] = {};
        for (int n = 0; n < c.present; n++)
            connected[n] = true;
        choose_pads(c.asked, c.by_computer, connected, chosen, &warnings);
        EXPECT_EQ(c.want[0], chosen[0]);
        EXPECT_EQ(c.want[1], chosen[1]);
        if (*c.warning) {
            EXPECT_NE(std::string::npos, warnings.find(c.warning)) << warnings;
            // One newline means one warning line, so a second complaint fails even if the expected
            // one is there.
            EXPECT_EQ(1u, std::count(warnings.begin(), warnings.end(), '\n')) << warnings;
        } else {
            EXPECT_EQ("", warnings);
        }
    }

    // Pads go by device number, which may leave gaps: js0 missing, js1
    // and js3 there.
    const int asked[2] = {BY_ORDER, BY_ORDER};
    const bool by_computer[2] = {false, false};
    bool gaps[PAD_COUNT] = {false, true, false, true};
    int chosen[2];
    std::string warnings;
    choose_pads(asked, by_computer, gaps, chosen, &warnings);
    EXPECT_EQ(1, chosen[0]);
    EXPECT_EQ(3, chosen[1]);
}

// The README's pad table and the manual page name the buttons that the
// game reads: "button N" beside what it does.
TEST_F(PadTest, ReadmeAndManualPageNameTheButtonsTheGameReads)
{
    // The keys are the opening words of each action as both documents must print them, in lower
    // case because the patterns capture only small letters and spaces.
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
        // A file that cannot be opened gives empty text, so nothing is listed and the comparison
        // fails.
        std::ifstream file(std::string(KREL_SOURCE_DIR) + "/" + d.file);
        std::stringstream text;
        text << file.rdbuf();
        std::string all = text.str();
        std::map<std::string, int> listed;
        std::smatch match;
        std::regex form(d.form);
        // Each search resumes where the last match ended. The matches point into all, which must
        // stay unchanged during the loop.
        for (auto it = all.cbegin(); std::regex_search(it, all.cend(), match, form);
             it = match[0].second) {
            // Only the start of the captured text has to agree, so further words may follow the
            // action. If a document lists an action twice, the later number replaces the earlier
            // one.
            for (const auto &w : wanted)
                if (match[2].str().rfind(w.first, 0) == 0)
                    listed[w.first] = std::stoi(match[1]);
        }
        // Comparing whole maps catches an action the document leaves out as well as a wrong
        // number.
        EXPECT_EQ(wanted, listed);
    }
}

} // namespace
