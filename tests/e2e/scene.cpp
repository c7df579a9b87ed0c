/*
 * Searches a captured screen image for pictures and text the game is expected to draw. The shot
 * counters run count_shown over a strip of the screen, the kill lines go through shows_text, and
 * the respawn prompt is matched at one fixed place.
 */
#include "scene.h"

#include <allegro.h>

#include "data/resources.h"

namespace e2e {

int count_shown(const Image &image, std::initializer_list<int> entries, int heading, int x0, int x1,
                int y0, int y1)
{
    int found = 0;
    // Both bounds are inclusive, so x0 == x1 searches a single column, and two entries matching at
    // one centre count twice.
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++)
            for (int entry : entries)
                found += shows_turned_picture(image, entry, cx, cy, heading);
    return found;
}

int player1_shots(const Image &image)
{
    return count_shown(image, {SHOT1_PIC, SHOT1_FADE_PIC}, 0, SHIP1_X - 40, SHIP1_X + 40, 0, 479);
}

int player2_shots(const Image &image)
{
    return count_shown(image, {SHOT2_PIC, SHOT2_FADE_PIC}, SHIP2_HEADING, SHIP2_X, SHIP2_X, 0, 479);
}

bool shows_text(const Image &image, const std::string &text, int x, int y, int colour)
{
    uint32_t shown_colour = game_colour(colour); // also starts the library
    BITMAP *letters = create_bitmap(text_length(font, text.c_str()), text_height(font));
    clear_bitmap(letters);
    // Drawn in index 1 over zeros, the text is only a mask; the real colour matters just when
    // comparing with the image.
    textout_ex(letters, font, text.c_str(), 0, 0, 1, 0);
    bool all = true;
    for (int py = 0; py < letters->h && all; py++)
        for (int px = 0; px < letters->w && all; px++)
            all = (getpixel(letters, px, py) == 1) ==
                  same_colour(image.at(x + px, y + py), shown_colour);
    destroy_bitmap(letters);
    return all;
}

bool player1_kills(const Image &image, int kills)
{
    return shows_text(image, "Kills: " + std::to_string(kills), 540, 9, 163);
}

bool player2_kills(const Image &image, int kills)
{
    return shows_text(image, "Kills: " + std::to_string(kills), 0, 461, 250);
}

bool shows_respawn_prompt(const Image &image)
{
    int w, h;
    picture_size(RESPAWN_PIC, &w, &h);
    // Centred across 640 pixels: a width of 200 gives x 220, with the top at y 380.
    return shows_rle_sprite(image, RESPAWN_PIC, (640 - w) / 2, 480 - 100);
}

} // namespace e2e
