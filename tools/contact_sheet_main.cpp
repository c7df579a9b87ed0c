// krel_contact_sheet: every picture of a built krel.dat on one sheet, on
// black and enlarged, with the ships turned and a mock-up of a game in
// progress, so the art can be judged as the players will see it.
//   krel_contact_sheet krel.dat contact_sheet.png
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/resources.h"
#include "palette.h"
#include "png_writer.h"

namespace {

// Turns a krel.dat into one PNG for looking at. The pictures, sounds and palette are drawn as
// 8-bit colour indices on a tall sheet, whose used part is then enlarged ZOOM times and saved with
// the file's own palette. A SHELF is the cursor that the drawing functions share: new_row opens a
// titled row, place reserves a labelled cell and moves the cursor on, and the show functions draw
// at the corner that place returns. Pictures are found by the position numbers of
// data/resources.h, so the file given must have the game's layout.
const int ZOOM = 3;
const int SHEET_W = 660;
const int LABEL_COLOR = COLOR_STAR_LAST - 1;
const int FRAME_COLOR = RAMP_GREY.first + 3;

// The next free spot on the sheet. row_h is the height of the tallest cell placed so far in the
// current row; it is added to y when a row ends, so cells of unequal height do not overlap the row
// below.
struct SHELF {
    BITMAP *sheet;
    int x, y, row_h;
};

BITMAP *picture(DATAFILE *data, int index)
{
    return (BITMAP *)data[index].dat;
}

// Places a w x h cell with a label under it; returns its top-left.
void place(SHELF *s, int w, int h, const char *label, int *x, int *y)
{
    // The cell is as wide as the wider of picture and label, plus 8 pixels of gap. Half of that
    // gap is taken off again when centring, so it ends up on the right: at s->x = 4 a picture 20
    // wide with a label 40 wide gets a 48 wide cell, the label at 4 and the picture at 14.
    int label_w = text_length(font, label);
    int cell_w = std::max(w, label_w) + 8;
    // A cell that would pass the right edge starts a new row. This is tried once, so a cell wider
    // than the sheet would still be placed, at the left edge.
    if (s->x + cell_w > SHEET_W) {
        s->x = 4;
        s->y += s->row_h;
        s->row_h = 0;
    }
    *x = s->x + (cell_w - w) / 2 - 4;
    *y = s->y;
    textout_ex(s->sheet, font, label, s->x + (cell_w - label_w) / 2 - 4, s->y + h + 3, LABEL_COLOR,
               -1);
    s->x += cell_w;
    // The 16 pixels below the picture hold the 3 pixel gap, the label and some space before the
    // next row.
    s->row_h = std::max(s->row_h, h + 16);
}

void new_row(SHELF *s, const char *title)
{
    // Closes the previous row by its height before the title goes down, then clears row_h so that
    // this height is not added a second time.
    s->x = 4;
    s->y += s->row_h + 4;
    textout_ex(s->sheet, font, title, 4, s->y, COLOR_WHITE, -1);
    s->y += 12;
    s->row_h = 0;
}

void show_bitmap(SHELF *s, BITMAP *b, const char *label)
{
    int x, y;
    place(s, b->w, b->h, label, &x, &y);
    draw_sprite(s->sheet, b, x, y);
}

// As the game draws a ship: turned about its centre, inside its own box,
// which is outlined so that anything crossing it would show.
void show_turned(SHELF *s, BITMAP *b, int heading, const char *label)
{
    int x, y;
    // Two pixels more each way make room for the frame, and the sprite starts one pixel inside it.
    // rotate_sprite turns about the sprite's centre in 256ths of a turn, clockwise, so heading 64
    // is a quarter turn. It does not clip to the frame.
    place(s, b->w + 2, b->h + 2, label, &x, &y);
    rect(s->sheet, x, y, x + b->w + 1, y + b->h + 1, FRAME_COLOR);
    rotate_sprite(s->sheet, b, x + 1, y + 1, itofix(heading));
}

void show_rle(SHELF *s, RLE_SPRITE *r, const char *label)
{
    int x, y;
    place(s, r->w, r->h, label, &x, &y);
    draw_rle_sprite(s->sheet, r, x, y);
}

void show_palette(SHELF *s)
{
    int x, y;
    place(s, 16 * 9, 16 * 9, "palette", &x, &y);
    // Sixteen colours to a row, each a square of 8 pixels with a gap of 1. Colour 37 falls in
    // column 5 of row 2, at x + 45, y + 18.
    for (int c = 0; c < PAL_SIZE; c++)
        rectfill(s->sheet, x + (c % 16) * 9, y + (c / 16) * 9, x + (c % 16) * 9 + 7,
                 y + (c / 16) * 9 + 7, c);
}

void show_waveform(SHELF *s, SAMPLE *sample, const char *label)
{
    const int w = 200, h = 40;
    int x, y;
    char text[80];
    std::snprintf(text, sizeof text, "%s %.2f s", label, (double)sample->len / sample->freq);
    place(s, w, h, text, &x, &y);
    rect(s->sheet, x, y, x + w - 1, y + h - 1, FRAME_COLOR);
    // The data is read as unsigned 16-bit values with silence at 32768, so the sample must be
    // 16-bit and mono.
    const unsigned short *data = (const unsigned short *)sample->data;
    for (int col = 0; col < w; col++) {
        // Each column covers its share of the sample and shows the lowest and highest value in it,
        // so short peaks are not skipped. With 1000 values and 200 columns, column 3 covers 15 to
        // 19. Multiplying before dividing spreads any remainder over the columns.
        unsigned long from = sample->len * col / w, to = sample->len * (col + 1) / w;
        int lo = 65535, hi = 0;
        for (unsigned long i = from; i < to; i++) {
            lo = std::min(lo, (int)data[i]);
            hi = std::max(hi, (int)data[i]);
        }
        // Louder positive values go up the screen: 65535 lands at y + 2, 32768 at y + 20 and 0 at
        // y + 39, all within the frame's height.
        vline(s->sheet, x + col, y + h / 2 - (hi - 32768) * (h / 2 - 1) / 32768,
              y + h / 2 - (lo - 32768) * (h / 2 - 1) / 32768, RAMP_ICE.first + 10);
    }
}

// A frame of play as the game would compose it, from the same pictures
// and colour numbers.
void show_scene(SHELF *s, DATAFILE *data)
{
    int x0, y0;
    place(s, 640, 480, "a game in progress (mock-up)", &x0, &y0);
    // A sub-bitmap shares the sheet's pixels but has its own origin and clipping, so the scene can
    // use the coordinates of a 640 x 480 screen and cannot draw over its neighbours.
    BITMAP *scene = create_sub_bitmap(s->sheet, x0, y0, 640, 480);
    clear_to_color(scene, 0);
    // A fixed seed repeats the same stars on each run with the same C library. Each statement
    // below calls rand() once, so the order of the calls does not depend on how the compiler
    // orders arguments.
    srand(7);
    for (int i = 0; i < 320; i++) {
        int color = 247 - rand() % 6;
        int row = rand() % 480;
        putpixel(scene, rand() % 640, row, color);
    }
    const int decor_order[] = {0, 5, 1, 7, 3, 9, 8, 11};
    const int spots[][2] = {{110, 120}, {470, 90}, {520, 330}, {300, 260},
                            {90, 380},  {240, 60}, {360, 420}, {600, 200}};
    // The spots are centres, hence half the size is taken off; decor_order[i] goes to spots[i], so
    // the two lists must stay equally long.
    for (int i = 0; i < 8; i++) {
        BITMAP *d = picture(data, DECOR_00 + decor_order[i]);
        draw_sprite(scene, d, spots[i][0] - d->w / 2, spots[i][1] - d->h / 2);
    }
    BITMAP *ship1 = picture(data, SHIP1_THRUST_PIC), *ship2 = picture(data, SHIP2_PIC);
    rotate_sprite(scene, ship1, 380 - ship1->w / 2, 200 - ship1->h / 2, itofix(150));
    rotate_sprite(scene, ship2, 200 - ship2->w / 2, 230 - ship2->h / 2, itofix(10));
    // Two bright bolts lead two faded ones, in staggered pairs: their centres are (350, 186),
    // (328, 187), (306, 204) and (284, 205).
    for (int i = 0; i < 4; i++) {
        BITMAP *bolt = picture(data, i < 2 ? SHOT1_PIC : SHOT1_FADE_PIC);
        draw_sprite(scene, bolt, 350 - i * 22 - bolt->w / 2, 186 + i * 9 - (i % 2) * 8);
    }
    BITMAP *shell = picture(data, SHOT2_PIC);
    rotate_sprite(scene, shell, 250 - shell->w / 2, 240 - shell->h / 2, itofix(10));
    // An explosion-like blob in the fire colours.
    for (int y = -22; y <= 22; y++)
        for (int x = -22; x <= 22; x++) {
            // d runs from 0 at the centre to 1 at the edge. Squaring it keeps the middle bright
            // for longer: the colour falls from 241 at the centre to 229 just inside the edge.
            double d = std::sqrt(x * x + y * y) / 22.0;
            if (d < 1)
                putpixel(scene, 470 + x, 260 + y, 241 - (int)(d * d * 13));
        }
    textout_ex(scene, font, "Player 1", 540, 0, COLOR_PLAYER1_TEXT, -1);
    textout_ex(scene, font, "Kills: 3", 540, 9, COLOR_PLAYER1_TEXT, -1);
    rectfill(scene, 540, 18, 540 + 40, 27, COLOR_BAR_HIGH);
    textout_ex(scene, font, "Player 2", 0, 452, COLOR_PLAYER2_TEXT, -1);
    textout_ex(scene, font, "Kills: 2", 0, 461, COLOR_PLAYER2_TEXT, -1);
    rectfill(scene, 0, 470, 45, 479, COLOR_BAR_MIDDLE);
    rectfill(scene, 60, 470, 60 + 15, 479, COLOR_BAR_LOW);
    RLE_SPRITE *prompt = (RLE_SPRITE *)data[RESPAWN_PIC].dat;
    draw_rle_sprite(scene, prompt, (640 - prompt->w) / 2, 380);
    // Frees the sub-bitmap alone; the pixels belong to the sheet and stay.
    destroy_bitmap(scene);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: krel_contact_sheet krel.dat contact_sheet.png\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(8);
    DATAFILE *data = load_datafile(argv[1]);
    if (!data) {
        std::fprintf(stderr, "krel_contact_sheet: cannot load %s\n", argv[1]);
        return 1;
    }
    // Points into the loaded datafile, which must therefore stay loaded until save_png has run.
    RGB *pal = (RGB *)data[GAME_PAL].dat;

    BITMAP *sheet = create_bitmap_ex(8, SHEET_W, 1400);
    clear_to_color(sheet, 0);
    SHELF s = {sheet, 4, 0, 0};

    new_row(&s, "SHIPS (as stored, then turned by the game's headings)");
    show_bitmap(&s, picture(data, SHIP1_PIC), "SHIP1");
    show_bitmap(&s, picture(data, SHIP1_THRUST_PIC), "THRUST");
    // Headings in 256ths of a turn: 32 is an eighth, 160 five eighths, 224 seven eighths. The
    // quarter turn, 64, shows the thrust picture.
    for (int heading : {32, 64, 160, 224})
        show_turned(&s, picture(data, heading == 64 ? SHIP1_THRUST_PIC : SHIP1_PIC), heading,
                    std::to_string(heading).c_str());
    show_bitmap(&s, picture(data, SHIP2_PIC), "SHIP2");
    show_bitmap(&s, picture(data, SHIP2_THRUST_PIC), "THRUST");
    for (int heading : {32, 96, 192, 240})
        show_turned(&s, picture(data, heading == 96 ? SHIP2_THRUST_PIC : SHIP2_PIC), heading,
                    std::to_string(heading).c_str());

    new_row(&s, "SHOTS");
    show_bitmap(&s, picture(data, SHOT1_PIC), "SHOT1");
    show_bitmap(&s, picture(data, SHOT1_FADE_PIC), "FADE");
    show_bitmap(&s, picture(data, SHOT2_PIC), "SHOT2");
    show_bitmap(&s, picture(data, SHOT2_FADE_PIC), "FADE");
    for (int heading : {40, 128, 200})
        show_turned(&s, picture(data, SHOT2_PIC), heading, std::to_string(heading).c_str());
    show_waveform(&s, (SAMPLE *)data[SND_FIRE1].dat, "FIRE1");
    show_waveform(&s, (SAMPLE *)data[SND_FIRE2].dat, "FIRE2");
    show_waveform(&s, (SAMPLE *)data[SND_EXPLOSION].dat, "EXPLOSION");

    new_row(&s, "DECORATIONS");
    for (int n = 0; n < 12; n++)
        show_bitmap(&s, picture(data, DECOR_00 + n), std::to_string(n).c_str());

    new_row(&s, "TEXTS AND PALETTE");
    show_rle(&s, (RLE_SPRITE *)data[PAUSE_PIC].dat, "PAUSE");
    show_palette(&s);
    show_rle(&s, (RLE_SPRITE *)data[RESPAWN_PIC].dat, "RESPAWN");

    new_row(&s, "");
    show_scene(&s, data);

    // s.y is still the top of the last row, so that row's height has to be added. The unused rest
    // of the sheet is left out of the enlargement.
    int used_h = s.y + s.row_h + 4;
    BITMAP *big = create_bitmap_ex(8, SHEET_W * ZOOM, used_h * ZOOM);
    stretch_blit(sheet, big, 0, 0, SHEET_W, used_h, 0, 0, big->w, big->h);
    int failed = save_png(argv[2], big, pal, false);
    if (failed)
        std::fprintf(stderr, "krel_contact_sheet: cannot write %s\n", argv[2]);
    destroy_bitmap(big);
    destroy_bitmap(sheet);
    unload_datafile(data);
    return failed;
}
