#include "app/pause.h"

#include <cstdint>

#include <allegro.h>

#include "app/frame.h"
#include "control/pad.h"
#include "core/clock.h"
#include "core/controls.h"
#include "data/resources.h"
#include "screen/bitmaps.h"
#include "screen/dirty.h"
#include "screen/scale.h"

// The library's clear_keybuf only empties the buffer; a key held through
// the pause must also read as released until the keyboard reports it anew.
static void release_all_keys()
{
    clear_keybuf();
    for (int scancode = 0; scancode < KEY_MAX; scancode++)
        key[scancode] = 0;
}

void release_all_controls()
{
    release_all_keys();
    // What was held before the pause counts as released too, as the keys do.
    player_controls[0].held = 0;
    player_controls[1].held = 0;
}

// Drawn over what the screen shows, which the double buffer no longer
// holds: its sprites were taken away for the next frame.
static void show_over_screen(RLE_SPRITE *picture, int x, int y)
{
    if (picture_place.scale == 1) {
        draw_rle_sprite(screen, picture, x + picture_place.left, y + picture_place.top);
        return;
    }
    BITMAP *shown = game_create_bitmap(picture->w, picture->h);
    if (!shown)
        return;
    read_game_rect(shown, x, y, picture->w, picture->h);
    draw_rle_sprite(shown, picture, 0, 0);
    show_game_rect(shown, 0, 0, x, y, picture->w, picture->h);
    destroy_bitmap(shown);
}

void show_pause_picture()
{
    RLE_SPRITE *picture = static_cast<RLE_SPRITE *>(game_data[PAUSE_PIC].dat);
    int x = (GAME_W - picture->w) / 2;
    int y = (GAME_H - picture->h) / 2;
    add_dirty_rect(x, y, picture->w, picture->h);
    show_over_screen(picture, x, y);
}

// Start pressed anew goes on too, for a player away from the keyboard; a
// quit asked for from outside ends the pause, and the game after it.
bool pause_key_pressed()
{
    poll_pads();
    return quit_game || keypressed() || players_press_start();
}

void pause_game()
{
    uint32_t paused_at = game_clock.load();
    release_all_keys();
    show_pause_picture();
    // Waits as the network game's pause does, without taking a core.
    while (!pause_key_pressed())
        rest(1);
    release_all_controls();
    game_clock.store(paused_at);
}
