#include "app/frame.h"

#include "app/commands.h"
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

std::atomic<unsigned char> quit_game{0};
unsigned char frame_commands = 0;
std::atomic<unsigned char> focus_lost{0};
std::atomic<unsigned char> window_focused{1};

// Space on the keyboard brings back every missing ship whoever flies;
// any player's record may ask for it too.
static bool respawn_asked()
{
    if (command_held(COMMAND_RESPAWN))
        frame_commands |= RECORDED_RESPAWN;
    return command_held(COMMAND_RESPAWN) ||
           ((player_controls[0].held | player_controls[1].held) & CONTROL_RESPAWN);
}

// F1 and F2 hand Player 1's and Player 2's ship to the computer and back,
// once a press, at the level the command line chose.
static void hand_over_on_keys()
{
    static const COMMAND hand_over_commands[2] = {COMMAND_HAND_OVER_1, COMMAND_HAND_OVER_2};
    static const unsigned char recorded[2] = {RECORDED_HAND_OVER1, RECORDED_HAND_OVER2};
    static bool was_down[2] = {false, false};
    for (int p = 0; p < 2; p++) {
        if (went_down(command_held(hand_over_commands[p]), &was_down[p])) {
            hand_over(p, game_options.computer[p] ? game_options.computer[p] : PILOT_DEFAULT_LEVEL);
            frame_commands |= recorded[p];
        }
    }
}

void handle_commands()
{
    frame_commands = 0;
    hand_over_on_keys();
    if (respawn_asked())
        respawn_ships();
    if (command_held(COMMAND_QUIT)) {
        quit_game = 1;
        frame_commands |= RECORDED_QUIT;
    }
    if (command_held(COMMAND_SCREENSHOT))
        save_screenshot();
    // The focus also leaves for a moment as it moves onto the window.
    bool left_window = focus_lost.exchange(0) && !window_focused;
    if (command_held(COMMAND_PAUSE) || players_press_start() || left_window) {
        frame_commands |= RECORDED_PAUSE;
        // The pause's own reads of the clock are not the game's.
        record_live_reads();
        pause_game();
        record_world_reads();
        // Leaving the window again while paused asks for no second pause.
        focus_lost = 0;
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
