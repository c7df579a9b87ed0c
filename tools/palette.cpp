// The game's palette, computed from a few key colours per ramp.
#include "palette.h"

#include <cmath>

// Lays out the palette's index ranges and computes the colours in them. Most ramps are blended
// from three key colours, while fire and stars list each shade and a few single indices get a
// colour of their own. The ranges do not overlap, and ramp_of relies on that to give one answer
// per index. Drawing code turns a shade into an index with ramp_color, which needs no palette,
// only the ranges here.
const RAMP RAMP_GREY = {1, 15};
const RAMP RAMP_BLUE = {16, 16};
const RAMP RAMP_GREEN = {32, 8};
const RAMP RAMP_FLAME = {40, 8};
const RAMP RAMP_TAN = {48, 16};
const RAMP RAMP_RUST = {64, 16};
const RAMP RAMP_GOLD = {80, 16};
const RAMP RAMP_VIOLET = {96, 16};
const RAMP RAMP_ROSE = {112, 16};
const RAMP RAMP_ICE = {128, 16};
const RAMP RAMP_PLAYER2 = {144, 16};
const RAMP RAMP_PLAYER1 = {164, 16};
const RAMP RAMP_HOT = {180, 16};
const RAMP RAMP_GLOW = {196, 16};
const RAMP RAMP_TEAL = {212, 16};
const RAMP RAMP_FIRE = {COLOR_FIRE_FIRST, COLOR_FIRE_LAST - COLOR_FIRE_FIRST + 1};
const RAMP RAMP_STAR = {COLOR_STAR_FIRST, COLOR_STAR_LAST - COLOR_STAR_FIRST + 1};

namespace {

struct RGB8 {
    int r, g, b;
};

struct RAMP_KEYS {
    const RAMP *ramp;
    RGB8 dark, middle, bright;
};

// Key colours have components 0..255; set_entry scales them down to the palette's 0..63.
const RAMP_KEYS ramp_keys[] = {
    {&RAMP_GREY, {14, 16, 24}, {108, 114, 130}, {236, 240, 248}},
    {&RAMP_BLUE, {4, 10, 42}, {30, 84, 186}, {176, 220, 255}},
    {&RAMP_GREEN, {4, 26, 12}, {44, 142, 62}, {196, 244, 172}},
    {&RAMP_FLAME, {96, 18, 6}, {250, 128, 28}, {255, 242, 186}},
    {&RAMP_TAN, {26, 18, 10}, {142, 106, 70}, {244, 224, 184}},
    {&RAMP_RUST, {32, 8, 4}, {176, 64, 30}, {255, 196, 146}},
    {&RAMP_GOLD, {38, 24, 6}, {204, 142, 52}, {255, 242, 196}},
    {&RAMP_VIOLET, {16, 6, 38}, {112, 62, 204}, {228, 206, 255}},
    {&RAMP_ROSE, {38, 6, 22}, {204, 70, 112}, {255, 212, 224}},
    {&RAMP_ICE, {10, 30, 52}, {80, 172, 232}, {232, 250, 255}},
    {&RAMP_PLAYER2, {44, 6, 32}, {196, 42, 146}, {255, 206, 242}},
    {&RAMP_PLAYER1, {8, 22, 52}, {40, 124, 214}, {204, 242, 255}},
    {&RAMP_HOT, {64, 0, 44}, {255, 64, 176}, {255, 244, 252}},
    {&RAMP_GLOW, {62, 42, 20}, {232, 182, 104}, {255, 252, 238}},
    {&RAMP_TEAL, {4, 28, 32}, {30, 152, 150}, {194, 255, 242}},
};

// Deep red through orange and yellow to near-white, so that a glance at
// the middle of the ramp reads as red-orange and its upper part as yellow.
const RGB8 fire_keys[] = {
    {72, 6, 4},     {112, 12, 6},   {150, 20, 8},    {186, 32, 10},   {214, 50, 12},
    {234, 72, 14},  {246, 96, 18},  {252, 120, 22},  {255, 146, 28},  {255, 174, 36},
    {255, 202, 48}, {255, 226, 70}, {255, 242, 140}, {255, 252, 222},
};

const RGB8 star_keys[] = {
    {62, 66, 92},    {100, 106, 136}, {142, 148, 176},
    {186, 192, 212}, {224, 228, 240}, {255, 255, 255},
};

struct NAMED_COLOR {
    int index;
    RGB8 rgb;
};

// These indices lie outside every ramp, so writing them last in make_game_palette overwrites no
// shade.
const NAMED_COLOR named_colors[] = {
    {COLOR_PLAYER1_TEXT, {96, 206, 255}},
    {COLOR_PLAYER2_TEXT, {255, 112, 206}},
    {COLOR_BAR_HIGH, {64, 232, 84}},
    {COLOR_WHITE, {255, 255, 255}},
    {COLOR_INK, {12, 12, 20}},
    {COLOR_GLASS, {206, 250, 255}},
};

int mix(int a, int b, double t)
{
    return (int)std::lround(a + (b - a) * t);
}

void set_entry(PALETTE pal, int c, RGB8 rgb)
{
    // Dropping two bits maps 0..255 to 0..63: 255 becomes 63 and 128 becomes 32.
    pal[c].r = (unsigned char)(rgb.r >> 2);
    pal[c].g = (unsigned char)(rgb.g >> 2);
    pal[c].b = (unsigned char)(rgb.b >> 2);
    pal[c].filler = 0;
}

RGB8 blend(RGB8 a, RGB8 b, double t)
{
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}

void fill_ramp(PALETTE pal, const RAMP_KEYS &keys)
{
    int n = keys.ramp->count;
    for (int i = 0; i < n; i++) {
        // The first shade is exactly dark and the last exactly bright, so a ramp needs at least
        // two entries or this divides by zero. With 15 entries, i = 7 gives t = 0.5 and hits the
        // middle key; with 16, shades 7 and 8 fall just either side of it.
        double t = (double)i / (n - 1);
        RGB8 rgb = t < 0.5 ? blend(keys.dark, keys.middle, t * 2)
                           : blend(keys.middle, keys.bright, t * 2 - 1);
        set_entry(pal, keys.ramp->first + i, rgb);
    }
}

const RAMP *all_ramps[] = {
    &RAMP_GREY, &RAMP_BLUE,   &RAMP_GREEN, &RAMP_FLAME, &RAMP_TAN,     &RAMP_RUST,
    &RAMP_GOLD, &RAMP_VIOLET, &RAMP_ROSE,  &RAMP_ICE,   &RAMP_PLAYER2, &RAMP_PLAYER1,
    &RAMP_HOT,  &RAMP_GLOW,   &RAMP_TEAL,  &RAMP_FIRE,  &RAMP_STAR,
};

} // namespace

int ramp_color(const RAMP &ramp, double t)
{
    // Rounds to the nearest shade: t = 0.5 on the 16 blues gives 7.5, rounded to 8, so index 24.
    // The clamps below let callers pass a t outside 0..1 and still stay within the ramp.
    int i = (int)std::lround(t * (ramp.count - 1));
    if (i < 0)
        i = 0;
    if (i > ramp.count - 1)
        i = ramp.count - 1;
    return ramp.first + i;
}

const RAMP *ramp_of(int c)
{
    for (const RAMP *ramp : all_ramps)
        if (c >= ramp->first && c < ramp->first + ramp->count)
            return ramp;
    // Space and the unused grey entries end up here too, not just the named colours.
    return nullptr;
}

void make_game_palette(PALETTE pal)
{
    // Unused entries get a middle grey, so a stray index shows up.
    for (int c = 0; c < PAL_SIZE; c++)
        set_entry(pal, c, {128, 128, 128});
    set_entry(pal, COLOR_SPACE, {0, 0, 0});
    for (const RAMP_KEYS &keys : ramp_keys)
        fill_ramp(pal, keys);
    // The loops run by the ramps' counts, so fire_keys must hold 14 colours and star_keys 6;
    // moving a FIRST or LAST index means changing its table as well.
    for (int i = 0; i < RAMP_FIRE.count; i++)
        set_entry(pal, RAMP_FIRE.first + i, fire_keys[i]);
    for (int i = 0; i < RAMP_STAR.count; i++)
        set_entry(pal, RAMP_STAR.first + i, star_keys[i]);
    for (const NAMED_COLOR &named : named_colors)
        set_entry(pal, named.index, named.rgb);
}

double color_brightness(const PALETTE pal, int c)
{
    // The weights add up to 1, so white, with components of 63, gives 1.
    return (0.299 * pal[c].r + 0.587 * pal[c].g + 0.114 * pal[c].b) / 63.0;
}
