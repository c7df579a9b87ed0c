#include "app/frame.h"

#include <allegro.h>

#include "app/options.h"
#include "app/pause.h"
#include "app/screenshot.h"
#include "app/seats.h"
#include "app/status.h"
#include "control/pad.h"
#include "core/controls.h"
#include "objects/collide.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "pilot/pilot.h"
#include "replay/frame_log.h"
#include "replay/recorder.h"
#include "screen/dirty.h"

unsigned char quit_game = 0;
unsigned char frame_commands = 0;

// Space on the keyboard brings back every missing ship whoever flies;
// any player's record may ask for it too.
static bool respawn_asked()
{
    if (key[KEY_SPACE])
        frame_commands |= COMMAND_RESPAWN;
    return key[KEY_SPACE] ||
           ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN);
}

// F1 and F2 hand Player 1's and Player 2's ship to the computer and back,
// once a press, at the level the command line chose.
static void hand_over_on_keys()
{
    static const int hand_over_keys[2] = {KEY_F1, KEY_F2};
    static const unsigned char hand_over_commands[2] = {COMMAND_HAND_OVER1, COMMAND_HAND_OVER2};
    static bool was_down[2] = {false, false};
    for (int p = 0; p < 2; p++) {
        bool down = key[hand_over_keys[p]];
        if (down && !was_down[p]) {
            hand_over(p, game_options.computer[p] ? game_options.computer[p] : PILOT_DEFAULT_LEVEL);
            frame_commands |= hand_over_commands[p];
        }
        was_down[p] = down;
    }
}

void handle_commands()
{
    frame_commands = 0;
    hand_over_on_keys();
    if (respawn_asked())
        respawn_ships();
    if (key[KEY_ESC]) {
        quit_game = 1;
        frame_commands |= COMMAND_QUIT;
    }
    if (key[KEY_F12])
        save_screenshot();
    if (key[KEY_P] || players_press_start()) {
        frame_commands |= COMMAND_PAUSE;
        // The pause's own reads of the clock are not the game's.
        record_live_reads();
        pause_game();
        record_world_reads();
    }
}

int run_frame()
{
    int result = restore_dirty();
    if (result != 0)
        return result;
    read_controls();
    record_world_reads();
    handle_commands();
    update_objects();
    collide_objects();
    if (recording()) {
        unsigned char controls[2] = {player_controls[0].held, player_controls[1].held};
        end_recorded_frame(controls, frame_commands);
    }
    draw_objects();
    draw_status();
    return flush_dirty();
}
