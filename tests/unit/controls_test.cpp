/*
 * Follows input from the key array through read_controls into player_controls, and from there
 * through update_objects to the ships' turning, speed and shots. Respawning is tested through
 * handle_commands, with keys and control records set directly. Keys, seats, ship pointers and the
 * object list are shared state, so a case that changes them puts them back before the next one
 * runs.
 */
#include "app/frame.h"
#include "app/seats.h"
#include "control/keyboard.h"
#include "core/controls.h"
#include "object_fixture.h"

namespace {

using ControlsTest = ObjectFixture;

// One key is down at a time and both players are compared, so a key that leaks into the other
// player's controls shows up. Space is the one key here meant for both.
TEST_F(ControlsTest, EachKeyLandsInOnePlayersControl)
{
    const struct {
        const char *name;
        int scancode;
        unsigned char want1, want2;
    } cases[] = {
        {"left arrow", KEY_LEFT, CONTROL_LEFT, 0},
        {"keypad 4", KEY_4_PAD, CONTROL_LEFT, 0},
        {"right arrow", KEY_RIGHT, CONTROL_RIGHT, 0},
        {"keypad 6", KEY_6_PAD, CONTROL_RIGHT, 0},
        {"up arrow", KEY_UP, CONTROL_FORWARD, 0},
        {"keypad 8", KEY_8_PAD, CONTROL_FORWARD, 0},
        {"down arrow", KEY_DOWN, CONTROL_REVERSE, 0},
        {"keypad 2", KEY_2_PAD, CONTROL_REVERSE, 0},
        {"right Ctrl", KEY_RCONTROL, CONTROL_FIRE, 0},
        {"F", KEY_F, 0, CONTROL_LEFT},
        {"H", KEY_H, 0, CONTROL_RIGHT},
        {"T", KEY_T, 0, CONTROL_FORWARD},
        {"G", KEY_G, 0, CONTROL_REVERSE},
        {"left Ctrl", KEY_LCONTROL, 0, CONTROL_FIRE},
        {"Space", KEY_SPACE, CONTROL_RESPAWN, CONTROL_RESPAWN},
        {"keypad 5", KEY_5_PAD, 0, 0},
        {"P", KEY_P, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        key[c.scancode] = 1;
        read_controls();
        EXPECT_EQ(c.want1, player_controls[0].held);
        EXPECT_EQ(c.want2, player_controls[1].held);
        // A key left down would add its bit to every later case.
        release_all_keys();
    }
}

TEST_F(ControlsTest, KeySetsChooseWhichKeysAPlayerReads)
{
    // Up belongs to the first player's set, T and left Ctrl to the second's. With both sets the
    // bits are merged, so two keys for forward still give one forward bit.
    key[KEY_UP] = key[KEY_T] = key[KEY_LCONTROL] = 1;
    EXPECT_EQ(0, keyboard_controls(0));
    EXPECT_EQ(CONTROL_FORWARD, keyboard_controls(KEY_SET_PLAYER1));
    EXPECT_EQ(CONTROL_FORWARD | CONTROL_FIRE, keyboard_controls(KEY_SET_PLAYER2));
    EXPECT_EQ(CONTROL_FORWARD | CONTROL_FIRE, keyboard_controls(KEY_SET_PLAYER1 | KEY_SET_PLAYER2));
}

// Both players' keys held: the person's ship turns and fires, the one the
// computer flies takes none of them.
TEST_F(ControlsTest, ComputerFlownShipIgnoresItsKeys)
{
    // The index names the seat the computer flies, and 1 - computer is the person's. Running both
    // ways shows that neither seat is treated specially.
    for (int computer = 0; computer < 2; computer++) {
        SCOPED_TRACE(computer);
        game_clock = 1000;
        OBJECT *ships[2] = {create_object(OBJ_SHIP1, 1000, 1000, 0),
                            create_object(OBJ_SHIP2, 5000, 4000, 0)};
        player_seats[computer].computer_level = 5;
        for (int k : {KEY_LEFT, KEY_UP, KEY_RCONTROL, KEY_F, KEY_T, KEY_LCONTROL})
            key[k] = 1;
        read_controls();
        // Respawn is masked out because it is not a flight control and counts whoever flies.
        EXPECT_EQ(0, player_controls[computer].held & ~CONTROL_RESPAWN);
        game_clock = 1001;
        update_objects();
        EXPECT_EQ(0, ships[computer]->angle);
        EXPECT_EQ(0, ships[computer]->speed);
        EXPECT_NE(0, ships[1 - computer]->angle);
        EXPECT_NE(0, ships[1 - computer]->speed);
        // A seat's own shot kind must be absent for the computer and present for the person.
        EXPECT_EQ(0u, of_kind(computer == 0 ? OBJ_SHOT1 : OBJ_SHOT2).size());
        EXPECT_NE(0u, of_kind(computer == 0 ? OBJ_SHOT2 : OBJ_SHOT1).size());
        release_all_keys();
        reset_seats();
        while (object_list.first)
            remove_object(object_list.first);
    }
}

// Space on the keyboard or either record's respawn control brings back
// every missing ship, whoever flies.
TEST_F(ControlsTest, RespawnFromAnySourceBringsBackEveryMissingShip)
{
    // A computer_seat of 2 gives both seats to the computer and -1 gives it neither. The 0x1f row
    // expects no ship back, so that mask must not contain the respawn bit.
    const struct {
        const char *name;
        bool space;
        int computer_seat;
        unsigned char held1, held2;
        bool want_back;
    } cases[] = {
        {"nothing", false, -1, 0, 0, false},
        {"all flight controls", false, -1, 0x1f, 0x1f, false},
        {"Space, both people", true, -1, 0, 0, true},
        {"Space, both computers", true, 2, 0, 0, true},
        {"Player 1's record", false, -1, CONTROL_RESPAWN, 0, true},
        {"Player 2's record", false, -1, 0, CONTROL_RESPAWN, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.computer_seat == 2)
            player_seats[0].computer_level = player_seats[1].computer_level = 3;
        // The key and the records are set without calling read_controls here, so each source of
        // respawn is tried by itself.
        key[KEY_SPACE] = c.space;
        player_controls[0].held = c.held1;
        player_controls[1].held = c.held2;
        handle_commands();
        EXPECT_EQ(c.want_back, ship1 != nullptr);
        EXPECT_EQ(c.want_back, ship2 != nullptr);
        release_all_keys();
        reset_seats();
        while (object_list.first)
            remove_object(object_list.first);
        // The next case must start with both ships missing, or a pointer left over would pass for
        // a ship brought back.
        ship1 = ship2 = nullptr;
    }
}

} // namespace
