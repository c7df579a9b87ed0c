// Writes the fuzzer's seed files into a directory: krel's layout plain and
// packed, one with every kind of object the loader parses, one with the
// fonts of older Allegros, and one in the format before chunks. The corpus
// also keeps packed-unset-window.dat, the fuzzer's own find of a packed
// file that Allegro unpacks from window bytes it never set.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile_fixture.h"

// A sprite of 15 to 32 bits: each line a run of two pixels, then a gap.
static BYTES deep_rle_payload(int bits, int width, int height)
{
    bool hicolour = bits == 15 || bits == 16;
    int command_bytes = hicolour ? 2 : 4;
    int pixel_bytes = hicolour ? 2 : bits == -32 ? 4 : 3;
    BYTES data;
    auto put = [&](long value, int bytes) {
        for (int i = 0; i < bytes; i++)
            data.push_back(value >> (8 * i) & 0xFF);
    };
    long units = 0;
    for (int y = 0; y < height; y++) {
        put(2, command_bytes);
        for (int p = 0; p < 2 * pixel_bytes; p++)
            data.push_back(0x40 + p + y);
        put(-(width - 2), command_bytes);
        put(command_bytes == 2 ? 0xF81F : 0xFF00FF, command_bytes);
        units += 5;
    }
    BYTES b;
    put_mw(&b, bits);
    put_mw(&b, width);
    put_mw(&b, height);
    put_ml(&b, units * command_bytes);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    std::string dir = argv[1];

    std::vector<FIXTURE_ENTRY> every_kind = krel_entries();
    every_kind[1] = {DAT_FONT, font_payload(1)};
    every_kind[2].packed = every_kind[12].packed = true;
    every_kind[8].properties = 2;
    every_kind.push_back({DAT_FONT, font_payload(16)});
    every_kind.push_back({DAT_MIDI, midi_payload()});
    every_kind.push_back({DAT_SAMPLE, sample_payload(-16, 8000, 6)});
    every_kind.push_back({DAT_BITMAP, bitmap_payload(-32, 2, 2)});
    every_kind.push_back({DAT_XC_SPRITE, bitmap_payload(15, 2, 3)});
    every_kind.push_back({DAT_RLE_SPRITE, deep_rle_payload(16, 5, 2)});
    every_kind.push_back({DAT_RLE_SPRITE, deep_rle_payload(-32, 4, 2)});
    every_kind.push_back({DAT_FILE, nested_payload({{DAT_RLE_SPRITE, rle_payload(6, 2)},
                                                    {DAT_FILE, nested_payload({})}})});

    std::vector<FIXTURE_ENTRY> older = krel_entries();
    older[1] = {DAT_FONT, proportional_font_payload(4)};
    older[2].payload.push_back(0); // a spare byte at the end of a chunk
    older.push_back({DAT_FONT, fixed_font_payload(2)});

    std::vector<FIXTURE_ENTRY> old_format = old_krel_entries();
    old_format[1] = {6, BYTES(48, 0x80)}; // a palette of 16 colours

    int failed = write_fixture(dir + "/krel-plain.dat", krel_entries(), false);
    failed |= write_fixture(dir + "/older-objects.dat", older, false);
    failed |= write_old_fixture(dir + "/old-format.dat", old_format, false);
    failed |= write_fixture(dir + "/krel-packed.dat", krel_entries(), true);
    failed |= write_fixture(dir + "/every-kind.dat", every_kind, false);
    return failed ? 1 : 0;
}
