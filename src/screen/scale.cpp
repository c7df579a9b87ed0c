/*
 * Shows the game's picture enlarged by a whole factor and centred on the screen. place_picture
 * sets the shared picture_place, and show_game_rect and read_game_rect use it to turn game
 * positions into screen positions. scaled_blit does the enlarging, either straight to the screen
 * or into a band that is then copied.
 */
#include "screen/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/bitmaps.h"

PICTURE_PLACE picture_place = {1, 0, 0};

int largest_scale(int w, int h)
{
    int scale = 1;
    // Both sides must fit the next scale; a screen smaller than the game still gets 1.
    while (scale < LARGEST_SCALE && GAME_W * (scale + 1) <= w && GAME_H * (scale + 1) <= h)
        scale++;
    return scale;
}

void place_picture(int scale, int screen_w, int screen_h)
{
    picture_place.scale = scale;
    picture_place.left = (screen_w - GAME_W * scale) / 2;
    picture_place.top = (screen_h - GAME_H * scale) / 2;
}

void scaled_blit(BITMAP *source, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h,
                 int scale)
{
    // At scale 1 the library's own copy, exactly as the unscaled game.
    if (scale == 1) {
        blit(source, dest, sx, sy, dx, dy, w, h);
        return;
    }
    // A start left of the source is cut off and the target moved by as much, enlarged: sx -2 and w
    // 10 at scale 3 become sx 0, w 8 and dx 6 further right.
    if (sx < 0) {
        w += sx;
        dx -= sx * scale;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy * scale;
        sy = 0;
    }
    w = std::min(w, source->w - sx);
    h = std::min(h, source->h - sy);
    if (w <= 0 || h <= 0)
        return;
    int left = std::max(dx, dest->cl);
    int right = std::min(dx + w * scale, dest->cr);
    int top = std::max(dy, dest->ct);
    int bottom = std::min(dy + h * scale, dest->cb);
    if (left >= right || top >= bottom)
        return;

    // One enlarged row serves the scale rows of its block.
    static std::vector<unsigned char> row;
    row.resize(static_cast<size_t>(right - left));
    int row_of = -1;
    for (int y = top; y < bottom; y++) {
        int from_y = sy + (y - dy) / scale;
        if (from_y != row_of) {
            const unsigned char *from =
                reinterpret_cast<const unsigned char *>(bmp_read_line(source, from_y));
            int from_x = sx + (left - dx) / scale;
            // Clipping may begin inside an enlarged pixel. At scale 3 with left 4 past dx, the row
            // starts with the second source pixel, and 2 of its 3 copies remain.
            int repeat = scale - (left - dx) % scale;
            for (unsigned char &pixel : row) {
                pixel = from[from_x];
                if (--repeat == 0) {
                    repeat = scale;
                    from_x++;
                }
            }
            bmp_unwrite_line(source);
            row_of = from_y;
        }
        unsigned char *to = reinterpret_cast<unsigned char *>(bmp_write_line(dest, y));
        std::memcpy(to + left, row.data(), row.size());
    }
    bmp_unwrite_line(dest);
}

// The screen's driver brings a copy made by the library to the window in
// one go, but a line written directly in one go per line; so the picture
// is enlarged in memory, a band of rows at a time, and copied from there.
enum { BAND_ROWS = 16 };
static BITMAP *band = nullptr;

static BITMAP *band_for(int scale)
{
    // The band's width depends on the scale, so a new scale needs a new one.
    if (band && band->w != GAME_W * scale) {
        destroy_bitmap(band);
        band = nullptr;
    }
    if (!band)
        band = game_create_bitmap(GAME_W * scale, BAND_ROWS * scale);
    return band;
}

void show_game_rect(BITMAP *source, int sx, int sy, int x, int y, int w, int h)
{
    if (sx < 0) {
        // Here x is still in game pixels, so it moves by sx unscaled.
        w += sx;
        x -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        y -= sy;
        sy = 0;
    }
    w = std::min(w, source->w - sx);
    h = std::min(h, source->h - sy);
    if (w <= 0 || h <= 0)
        return;
    const PICTURE_PLACE &place = picture_place;
    int scale = place.scale;
    BITMAP *rows = nullptr;
    if (scale > 1 && !is_memory_bitmap(screen))
        rows = band_for(scale);
    // Reached at scale 1, on a memory screen, and when no band could be made, so a lack of memory
    // still shows the picture.
    if (!rows) {
        scaled_blit(source, screen, sx, sy, x * scale + place.left, y * scale + place.top, w, h,
                    scale);
        return;
    }
    for (int done = 0; done < h; done += BAND_ROWS) {
        // Forty rows go as 16, 16 and 8.
        int count = std::min<int>(BAND_ROWS, h - done);
        scaled_blit(source, rows, sx, sy + done, 0, 0, w, count, scale);
        blit(rows, screen, 0, 0, x * scale + place.left, (y + done) * scale + place.top, w * scale,
             count * scale);
    }
}

void free_scaling()
{
    if (band)
        destroy_bitmap(band);
    // Null lets band_for make a new one later.
    band = nullptr;
}

void read_game_rect(BITMAP *dest, int x, int y, int w, int h)
{
    const PICTURE_PLACE &place = picture_place;
    int left = x * place.scale + place.left;
    int top = y * place.scale + place.top;
    if (place.scale == 1) {
        blit(screen, dest, left, top, 0, 0, w, h);
        return;
    }
    // Only for screenshots and the pause, so plain reads will do.
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // One screen pixel, the top left, stands for its block; getpixel gives -1 outside the
            // screen, and then dest keeps what it had.
            int pixel = getpixel(screen, left + i * place.scale, top + j * place.scale);
            if (pixel >= 0)
                putpixel(dest, i, j, pixel);
        }
}
