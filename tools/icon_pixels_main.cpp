// Writes the game's window icon as C++ source, drawn by the same code as
// the desktop's icons: a table in the form _NET_WM_ICON takes.
//   krel_icon_pixels OUTPUT.cpp
#include <cstdio>

#include <allegro.h>

#include "icon_art.h"
#include "palette.h"

// Draws the icon at one size and prints it as the source of a C++ array: width, height, then the
// pixels row by row from the top, as 32-bit colours with alpha in the highest byte.
const int ICON_SIZE = 48;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    PALETTE pal;
    make_game_palette(pal);
    BITMAP *icon = make_icon(ICON_SIZE);
    FILE *out = std::fopen(argv[1], "w");
    if (!icon || !out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Written by krel_icon_pixels from the icon's drawing.\n"
                 "#include \"app/window.h\"\n\n"
                 "const unsigned long window_icon[] = {\n%d, %d,\n",
                 ICON_SIZE, ICON_SIZE);
    for (int y = 0; y < ICON_SIZE; y++) {
        for (int x = 0; x < ICON_SIZE; x++) {
            // Palette parts run from 0 to 63 and are stretched to 0..255, so 63 gives 255 and 32
            // gives 129. Red 63, green 32, blue 0 becomes 0xffff8100.
            int c = getpixel(icon, x, y);
            // Colour 0 lies outside the disc.
            unsigned long argb = c == 0
                                     ? 0
                                     : 0xff000000ul | (unsigned long)(pal[c].r * 255 / 63) << 16 |
                                           (unsigned long)(pal[c].g * 255 / 63) << 8 |
                                           (unsigned long)(pal[c].b * 255 / 63);
            std::fprintf(out, "0x%08lx,%s", argb, x % 8 == 7 ? "\n" : " ");
        }
    }
    std::fprintf(out, "};\nconst int window_icon_length = sizeof window_icon / sizeof "
                      "window_icon[0];\n");
    destroy_bitmap(icon);
    // Buffered output may not reach the disk before fclose, so a full disk can show up here first.
    return std::fclose(out) == 0 ? 0 : 1;
}
