// Letters are enlarged with Scale2x, which rounds the 8x8 font's diagonals
// instead of turning them into stairs, then shaded and outlined.
#include "text_art.h"

#include "palette.h"

namespace {

// Builds finished 8-bit captions from the built-in font. Text is first drawn as a 0/1 mask, the
// mask is doubled as often as needed, and its letters are then painted in ramp colours onto a
// fresh bitmap. The masks are temporary and destroyed before returning, while the finished picture
// belongs to the caller.
BITMAP *blank(int w, int h)
{
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    return b;
}

// The text as a mask: 1 where a letter is, 0 elsewhere.
BITMAP *text_mask(const char *text)
{
    BITMAP *mask = blank(text_length(font, text), text_height(font));
    textout_ex(mask, font, text, 0, 0, 1, 0);
    return mask;
}

// Doubles a mask, keeping diagonals smooth (the Scale2x rule).
BITMAP *scale2x(BITMAP *src)
{
    BITMAP *dst = blank(src->w * 2, src->h * 2);
    for (int y = 0; y < src->h; y++)
        for (int x = 0; x < src->w; x++) {
            int p = getpixel(src, x, y);
            // Neighbours beyond the border count as background; getpixel itself would return -1
            // there, which would upset the comparisons below.
            int a = y > 0 ? getpixel(src, x, y - 1) : 0;
            int b = x < src->w - 1 ? getpixel(src, x + 1, y) : 0;
            int c = x > 0 ? getpixel(src, x - 1, y) : 0;
            int d = y < src->h - 1 ? getpixel(src, x, y + 1) : 0;
            int e0 = p, e1 = p, e2 = p, e3 = p;
            // Each quarter takes its two outer neighbours' value when they agree and the other two
            // sides differ from them. For an empty pixel with letter above and left only, a = c =
            // 1 and b = d = 0, so e0 becomes 1 and the other three stay 0, filling the notch.
            if (c == a && c != d && a != b)
                e0 = a;
            if (a == b && a != c && b != d)
                e1 = b;
            if (d == c && d != b && c != a)
                e2 = c;
            if (b == d && b != a && d != c)
                e3 = d;
            putpixel(dst, 2 * x, 2 * y, e0);
            putpixel(dst, 2 * x + 1, 2 * y, e1);
            putpixel(dst, 2 * x, 2 * y + 1, e2);
            putpixel(dst, 2 * x + 1, 2 * y + 1, e3);
        }
    return dst;
}

// The caller must destroy the returned mask; each smaller one is freed once its double exists.
BITMAP *enlarged_mask(const char *text, int doublings)
{
    BITMAP *mask = text_mask(text);
    for (int i = 0; i < doublings; i++) {
        BITMAP *bigger = scale2x(mask);
        destroy_bitmap(mask);
        mask = bigger;
    }
    return mask;
}

// Paints a mask's letters at (x, y) with a top-to-bottom ramp gradient,
// a drop shadow and an outline of width `rim`.
void paint_letters(BITMAP *dst, BITMAP *mask, int x, int y, const RAMP &ramp, double top,
                   double bottom, int rim)
{
    for (int my = 0; my < mask->h; my++)
        for (int mx = 0; mx < mask->w; mx++) {
            if (!getpixel(mask, mx, my))
                continue;
            // The range reaches one pixel further right and down than left and up, which makes the
            // shadow: rim 2 covers -2 to +3.
            for (int oy = -rim; oy <= rim + 1; oy++)
                for (int ox = -rim; ox <= rim + 1; ox++)
                    putpixel(dst, x + mx + ox, y + my + oy, COLOR_INK);
        }
    // Colour needs its own pass after all the ink, or the outline of a later pixel would cover
    // neighbours already coloured.
    for (int my = 0; my < mask->h; my++) {
        // The first row gets top and the last gets bottom, so the mask must be at least two rows
        // high.
        double t = top + (bottom - top) * my / (mask->h - 1);
        for (int mx = 0; mx < mask->w; mx++)
            if (getpixel(mask, mx, my))
                putpixel(dst, x + mx, y + my, ramp_color(ramp, t));
    }
}

// A panel: a dark body with a bright double border and cut corners.
void paint_panel(BITMAP *b, const RAMP &ramp)
{
    int w = b->w, h = b->h, cut = 10;
    int outline[] = {cut,         0,     w - 1 - cut, 0,     w - 1, cut,         w - 1, h - 1 - cut,
                     w - 1 - cut, h - 1, cut,         h - 1, 0,     h - 1 - cut, 0,     cut};
    polygon(b, 8, outline, ramp_color(ramp, 0.75));
    int inner[16];
    for (int i = 0; i < 16; i += 2) {
        // Moves each coordinate two pixels towards the middle: at width 448, x = 0 becomes 2 and
        // 447 becomes 445. The second loop insets these results again, leaving a two-pixel bright
        // band and a two-pixel ink band.
        inner[i] = outline[i] + (outline[i] < w / 2 ? 2 : -2);
        inner[i + 1] = outline[i + 1] + (outline[i + 1] < h / 2 ? 2 : -2);
    }
    polygon(b, 8, inner, COLOR_INK);
    for (int i = 0; i < 16; i += 2) {
        inner[i] += inner[i] < w / 2 ? 2 : -2;
        inner[i + 1] += inner[i + 1] < h / 2 ? 2 : -2;
    }
    polygon(b, 8, inner, ramp_color(ramp, 0.1));
}

} // namespace

BITMAP *make_pause_picture()
{
    BITMAP *title = enlarged_mask("PAUSED", 3);       // 8x: 384 x 64
    BITMAP *hint = enlarged_mask("press any key", 1); // 2x: 208 x 16
    // With the sizes above this gives 448 x 140, and the hint starts at row 98.
    int w = title->w + 64, h = title->h + hint->h + 60;
    BITMAP *b = blank(w, h);
    paint_panel(b, RAMP_PLAYER1);
    paint_letters(b, title, (w - title->w) / 2, 18, RAMP_GOLD, 1.0, 0.45, 2);
    paint_letters(b, hint, (w - hint->w) / 2, 18 + title->h + 16, RAMP_GREY, 1.0, 0.7, 1);
    destroy_bitmap(title);
    destroy_bitmap(hint);
    return b;
}

BITMAP *make_respawn_picture()
{
    const char *before = "Press ", *key_name = "SPACE", *after = " to bring back your ship";
    BITMAP *left = enlarged_mask(before, 1);
    BITMAP *key = enlarged_mask(key_name, 1);
    BITMAP *right = enlarged_mask(after, 1);
    int pad = 8, cap_w = key->w + 2 * pad, cap_h = key->h + 12;
    // The 8 spare columns are four gaps of 2: before the left text, on both sides of the key, and
    // after the right text. They leave room for the outline and shadow.
    int w = left->w + cap_w + right->w + 8, h = cap_h + 6;
    BITMAP *b = blank(w, h);
    int text_y = (h - key->h) / 2 - 1;
    paint_letters(b, left, 2, text_y, RAMP_GREY, 1.0, 0.75, 1);

    // The key drawn as a keycap: a lit top face over a darker edge.
    int cap_x = 2 + left->w + 2;
    int cap_y = (h - cap_h) / 2;
    // The face drawn next ends three rows higher, so this darker block stays visible beneath it as
    // the key's edge.
    rectfill(b, cap_x, cap_y + 2, cap_x + cap_w - 1, cap_y + cap_h - 1,
             ramp_color(RAMP_PLAYER1, 0.25));
    rectfill(b, cap_x + 1, cap_y, cap_x + cap_w - 2, cap_y + cap_h - 4,
             ramp_color(RAMP_PLAYER1, 0.55));
    rect(b, cap_x + 1, cap_y, cap_x + cap_w - 2, cap_y + cap_h - 4, ramp_color(RAMP_PLAYER1, 0.9));
    paint_letters(b, key, cap_x + pad, cap_y + 4, RAMP_GOLD, 1.0, 0.7, 1);

    paint_letters(b, right, cap_x + cap_w + 2, text_y, RAMP_GREY, 1.0, 0.75, 1);
    destroy_bitmap(left);
    destroy_bitmap(key);
    destroy_bitmap(right);
    return b;
}
