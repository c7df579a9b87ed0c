#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/frame.h"
#include "app/net_game.h"
#include "app/screen_plan.h"
#include "app/window.h"
#include "control/pad.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/platform.h"
#include "data/resource_check.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "pilot/pilot.h"
#include "screen/backdrop.h"
#include "screen/dirty.h"
#include "screen/explosion_frames.h"
#include "screen/scale.h"

// Whether the library is running: without it (no display, or shut down
// after a missing resource file) its calls crash, so shut-down skips them.
static bool library_up = false;

static void print_video_error(const char *reason)
{
    std::printf("Could not set video mode. Try getting UnivBe\n");
    std::printf("Allegro error: %s\n", reason);
}

std::string game_data_path(const char *argv0, const GAME_OPTIONS &options)
{
    return options.data_file.empty() ? resource_path(executable_path(argv0)) : options.data_file;
}

// The line that names a resource file the game cannot use: the default
// one by its plain name, one given with --data as it was given.
static void say_unusable(const GAME_OPTIONS &options, const std::string &reason)
{
    std::printf("Could not open %s\n",
                options.data_file.empty() ? "krel.dat" : options.data_file.c_str());
    if (!reason.empty())
        std::fprintf(stderr, "%s\n", reason.c_str());
}

// Before any window opens, so that a file the game cannot use is refused
// at once.
static int check_game_data(const char *argv0, const GAME_OPTIONS &options)
{
    std::string reason;
    if (check_datafile(game_data_path(argv0, options).c_str(), &reason) == 0)
        return 0;
    allegro_exit();
    library_up = false;
    say_unusable(options, reason);
    return -2;
}

static int load_game_data(const char *argv0, const GAME_OPTIONS &options)
{
    std::string path = game_data_path(argv0, options);
    std::string reason;
    // Checked again: the file may have changed since.
    if (check_datafile(path.c_str(), &reason) == 0)
        game_data = load_datafile(path.c_str());
    if (game_data)
        return 0;

    // destroy_bitmap after allegro_exit crashes, so the double buffer goes
    // before the library does.
    free_dirty();
    allegro_exit();
    library_up = false;
    say_unusable(options, reason);
    return -2;
}

// The mode the options ask for, and the picture's place in it. Without
// options: the library's own 640x480 choice, as the game always opened.
static int open_screen(const GAME_OPTIONS &options)
{
    int desktop_w = 0;
    int desktop_h = 0;
    if (screen_plan_needs_desktop(options) && get_desktop_resolution(&desktop_w, &desktop_h) != 0)
        desktop_w = desktop_h = 0;
    SCREEN_PLAN plan = plan_screen(options, desktop_w, desktop_h);
    if (!plan.refusal.empty()) {
        std::fprintf(stderr, "%s\n", plan.refusal.c_str());
        return -2;
    }
    if (!plan.note.empty())
        std::fprintf(stderr, "%s\n", plan.note.c_str());
    if (set_gfx_mode(plan.card, plan.w, plan.h, 0, 0) < 0)
        return -1;
    dress_window(options);
    // The screen may be larger than asked, or, where the desktop's size
    // was not known, smaller.
    if (SCREEN_W < GAME_W || SCREEN_H < GAME_H) {
        std::fprintf(stderr, "krel: the screen is %dx%d, smaller than the game's %dx%d\n", SCREEN_W,
                     SCREEN_H, GAME_W, GAME_H);
        return -2;
    }
    place_picture(std::min(plan.scale, largest_scale(SCREEN_W, SCREEN_H)), SCREEN_W, SCREEN_H);
    return 0;
}

// Called from the library's input thread: only the flag is safe to touch.
static void close_button_pressed()
{
    quit_game = 1;
}

static void focus_left_window()
{
    window_focused = 0;
    focus_lost = 1;
}

static void focus_came_to_window()
{
    window_focused = 1;
}

// In a window that a local game asked for, leaving the window pauses the
// game; a network game plays on, since the other player does.
static void pause_when_focus_leaves(const GAME_OPTIONS &options)
{
    if (options.screen != SCREEN_WINDOW || network_game_wanted(options))
        return;
    if (set_display_switch_mode(SWITCH_BACKGROUND) == 0) {
        set_display_switch_callback(SWITCH_OUT, focus_left_window);
        set_display_switch_callback(SWITCH_IN, focus_came_to_window);
    }
}

int start_game(const char *argv0, const GAME_OPTIONS &options)
{
    // The library makes its window as it starts.
    name_window();
    if (allegro_init() != 0) {
        print_video_error(allegro_error[0] ? allegro_error
                                           : "the library could not start (no display?)");
        return -1;
    }
    library_up = true;
    catch_quit_signals(&quit_game);
    set_close_button_callback(close_button_pressed);
    if (check_game_data(argv0, options) != 0)
        return -2;
    install_keyboard();
    clear_keybuf();
    for (int p = 0; p < 2; p++)
        player_seats[p].computer_level = options.computer[p];
    install_pads();
    std::fputs(seat_pads(options.pad).c_str(), stderr);
    install_timer();
    LOCK_VARIABLE(game_clock);
    LOCK_FUNCTION(tick);
    install_int(tick, 1);

    silence_alsa();
    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) < 0) {
        std::printf("Warning, you have no sound... Press a key\n");
        wait_for_enter_on_terminal();
    }

    int opened = open_screen(options);
    if (opened == -1)
        print_video_error(allegro_error);
    if (opened < 0)
        return -1;
    pause_when_focus_leaves(options);
    // Text is drawn with textout_ex and a transparent background, so the
    // deprecated global text_mode(-1) is not needed.

    int result = init_dirty(GAME_W, GAME_H);
    if (result != 0) {
        std::fprintf(stderr, "Error in flicker free setup.\n");
        return result;
    }

    result = load_game_data(argv0, options);
    if (result != 0)
        return result;

    result = start_world(options);
    if (result != 0)
        return result;
    show_whole_buffer();
    return 0;
}

int start_world(const GAME_OPTIONS &options)
{
    unsigned seed = options.seeded ? options.seed : static_cast<unsigned>(std::time(nullptr));
    std::srand(seed);
    reset_pilots(seed);
    int result = init_objects();
    if (result != 0)
        return result;
    init_trig_tables();
    ship1 = nullptr;
    ship2 = nullptr;
    set_palette(static_cast<RGB *>(game_data[GAME_PAL].dat));
    make_explosion_frames();
    make_backdrop();
    return 0;
}

void end_game()
{
    // Nothing that needs releasing can exist while the library is down.
    if (!library_up)
        return;
    remove_pads();
    free_explosion_frames();
    free_objects();
    free_dirty();
    if (set_gfx_mode(GFX_TEXT, 80, 24, 0, 0) < 0) {
        std::printf("Could not set text mode! What the hell???\n");
        std::printf("Allegro error: %s\n", allegro_error);
        return;
    }
    unload_datafile(game_data);
    game_data = nullptr;
    clear_keybuf();
}
