#include "app/status.h"

#include <string>

#include <allegro.h>

#include "core/controls.h"
#include "data/resources.h"
#include "objects/ship.h"
#include "screen/dirty.h"

enum {
    PLAYER1_COLOUR = 163,
    PLAYER2_COLOUR = 250,
    BAR_LOW_COLOUR = 235,
    BAR_MIDDLE_COLOUR = 239,
    BAR_HIGH_COLOUR = 252,
    BLOCK_WIDTH = 100,
    BAR_HEIGHT = 10,
    PROMPT_RISE = 100
};

// Letters only, so the backdrop shows between them.
static void write_text(const std::string &text, int x, int y, int colour)
{
    textout_ex(double_buffer, font, text.c_str(), x, y, colour, -1);
}

static std::string kills_text(int32_t kills)
{
    return "Kills: " + std::to_string(kills);
}

static void draw_respawn_prompt(int screen_w, int screen_h)
{
    RLE_SPRITE *prompt = static_cast<RLE_SPRITE *>(game_data[RESPAWN_PIC].dat);
    int left = (screen_w - prompt->w) / 2;
    int top = screen_h - PROMPT_RISE;
    add_dirty_rect(left, top, prompt->w, prompt->h);
    draw_rle_sprite(double_buffer, prompt, left, top);
}

// "Player N", or "Computer L" while the computer flies that ship.
static std::string player_name(int player, int level)
{
    if (level > 0)
        return "Computer " + std::to_string(level);
    return "Player " + std::to_string(player + 1);
}

static void draw_block(const std::string &name, int32_t kills, int x, int y, int colour)
{
    int th = text_height(font);
    add_dirty_rect(x, y, BLOCK_WIDTH, 2 * th + 1);
    write_text(name, x, y, colour);
    write_text(kills_text(kills), x, y + th + 1, colour);
}

// Player 1's lighter ship changes colour at 16 and 32 hit points.
static int player1_bar_colour(int hp)
{
    if (hp <= 15)
        return BAR_LOW_COLOUR;
    if (hp <= 31)
        return BAR_MIDDLE_COLOUR;
    return BAR_HIGH_COLOUR;
}

// Player 2's heavier ship changes colour at 30 and 60 hit points.
static int player2_bar_colour(int hp)
{
    if (hp < 30)
        return BAR_LOW_COLOUR;
    if (hp < 60)
        return BAR_MIDDLE_COLOUR;
    return BAR_HIGH_COLOUR;
}

// The buffer has the screen's size, so its own width and height stand
// for SCREEN_W and SCREEN_H.
void draw_status(const int levels[2])
{
    const int screen_w = double_buffer->w;
    const int screen_h = double_buffer->h;
    const int th = text_height(font);

    if (!ship1 || !ship2)
        draw_respawn_prompt(screen_w, screen_h);

    const int x1 = screen_w - BLOCK_WIDTH;
    draw_block(player_name(0, levels[0]), kills1, x1, 0, PLAYER1_COLOUR);

    if (ship1 && ship1->hit_points > 0) {
        int hp = ship1->hit_points;
        int top = 2 * th + 2;
        add_dirty_rect(x1, top, hp + 1, BAR_HEIGHT);
        rectfill(double_buffer, x1, top, x1 + hp, top + BAR_HEIGHT - 1, player1_bar_colour(hp));
    }

    const int y2 = screen_h - 2 * (th + 1) - BAR_HEIGHT;
    draw_block(player_name(1, levels[1]), kills2, 0, y2, PLAYER2_COLOUR);

    if (ship2 && ship2->hit_points > 0) {
        int hp = ship2->hit_points;
        add_dirty_rect(0, screen_h - BAR_HEIGHT, hp + 1, BAR_HEIGHT);
        // The lower corner is one row below the buffer and clipped.
        rectfill(double_buffer, 0, screen_h - BAR_HEIGHT, hp, screen_h, player2_bar_colour(hp));
    }
}

void draw_status()
{
    const int levels[2] = {player_seats[0].computer_level, player_seats[1].computer_level};
    draw_status(levels);
}
