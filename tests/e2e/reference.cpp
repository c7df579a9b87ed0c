// The build's krel.dat loaded into this test program, to know what the
// game's colours and pictures look like on the X server.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <allegro.h>

#include "data/resources.h"

namespace e2e {

static DATAFILE *reference_data()
{
    static DATAFILE *data = [] {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
            return static_cast<DATAFILE *>(nullptr);
        set_color_depth(8);
        return load_datafile(build_data().c_str());
    }();
    return data;
}

uint32_t game_colour(int index)
{
    DATAFILE *data = reference_data();
    if (!data)
        return 0;
    const RGB &c = static_cast<const RGB *>(data[GAME_PAL].dat)[index];
    // The palette has 6 bits a channel; the server shows 8.
    return uint32_t(c.r * 255 / 63) << 16 | uint32_t(c.g * 255 / 63) << 8 |
           uint32_t(c.b * 255 / 63);
}

// Matching and total opaque pixels of a picture drawn on `drawn`, whose
// top-left corner lies at (x, y) on the image.
static void compare(const Image &image, BITMAP *drawn, int x, int y, int *matching, int *opaque)
{
    *matching = *opaque = 0;
    for (int py = 0; py < drawn->h; py++)
        for (int px = 0; px < drawn->w; px++) {
            int index = getpixel(drawn, px, py);
            if (index == 0)
                continue;
            ++*opaque;
            int sx = x + px, sy = y + py;
            if (sx >= 0 && sy >= 0 && sx < image.w && sy < image.h &&
                same_colour(image.at(sx, sy), game_colour(index)))
                ++*matching;
        }
}

void picture_size(int entry, int *w, int *h)
{
    *w = *h = 0;
    DATAFILE *data = reference_data();
    if (!data)
        return;
    if (data[entry].type == DAT_RLE_SPRITE) {
        RLE_SPRITE *sprite = static_cast<RLE_SPRITE *>(data[entry].dat);
        *w = sprite->w;
        *h = sprite->h;
    } else {
        BITMAP *bitmap = static_cast<BITMAP *>(data[entry].dat);
        *w = bitmap->w;
        *h = bitmap->h;
    }
}

bool shows_rle_sprite(const Image &image, int entry, int x, int y)
{
    DATAFILE *data = reference_data();
    if (!data)
        return false;
    RLE_SPRITE *sprite = static_cast<RLE_SPRITE *>(data[entry].dat);
    BITMAP *drawn = create_bitmap(sprite->w, sprite->h);
    clear(drawn);
    draw_rle_sprite(drawn, sprite, 0, 0);
    int matching, opaque;
    compare(image, drawn, x, y, &matching, &opaque);
    destroy_bitmap(drawn);
    return opaque > 0 && matching == opaque;
}

bool shows_turned_picture(const Image &image, int entry, int cx, int cy, int heading)
{
    DATAFILE *data = reference_data();
    if (!data)
        return false;
    BITMAP *picture = static_cast<BITMAP *>(data[entry].dat);
    // Room all round for the turned picture, placed as the game places it.
    BITMAP *drawn = create_bitmap(2 * picture->w, 2 * picture->h);
    clear(drawn);
    rotate_sprite(drawn, picture, picture->w - picture->w / 2, picture->h - picture->h / 2,
                  itofix(heading));
    int matching, opaque;
    compare(image, drawn, cx - picture->w, cy - picture->h, &matching, &opaque);
    destroy_bitmap(drawn);
    return opaque > 0 && matching == opaque;
}

bool shows_pause_picture(const Image &image)
{
    int w, h;
    picture_size(PAUSE_PIC, &w, &h);
    return shows_rle_sprite(image, PAUSE_PIC, (640 - w) / 2, (480 - h) / 2);
}

int pixels_unlike(const Image &a, const Image &b)
{
    if (a.w != b.w || a.h != b.h)
        return static_cast<int>(std::max(a.pixels.size(), b.pixels.size()));
    int unlike = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        unlike += a.pixels[i] != b.pixels[i];
    return unlike;
}

} // namespace e2e
