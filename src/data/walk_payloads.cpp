#include "data/walk_payloads.h"

#include <algorithm>
#include <climits>

// Bytes per pixel as the file stores them: the loader reads a 32-bit
// picture as three bytes a pixel, and only -32 (RGBA) as four.
static int stored_pixel_bytes(int bits)
{
    switch (bits) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
    case 32:
        return 3;
    case -32:
        return 4;
    }
    return 0;
}

static std::string size_text(int width, int height)
{
    return number_text(width) + "x" + number_text(height);
}

static int read_picture_size(WALK *w, SOURCE *s, int *width, int *height)
{
    if (read_mw(w, s, width) || read_mw(w, s, height))
        return -1;
    if (*width < 1 || *height < 1 || *width > MAX_SIDE || *height > MAX_SIDE)
        return refuse(w, s->where + " is a " + size_text(*width, *height) +
                             " picture, outside 1x1 to " + size_text(MAX_SIDE, MAX_SIDE));
    return 0;
}

static int read_picture_bits(WALK *w, SOURCE *s, int *bits)
{
    if (read_mw(w, s, bits))
        return -1;
    *bits = (int16_t)*bits;
    if (!stored_pixel_bytes(*bits))
        return refuse(w, s->where + " is a picture of colour depth " + number_text(*bits));
    return 0;
}

// A picture's size and pixels. Depth 4 is the old format's planar one,
// 16 pixels in 8 bytes, which the loader unpacks into an 8-bit picture.
int walk_picture(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int width, height;
    if (read_picture_size(w, s, &width, &height))
        return -1;
    long pixels = (long)width * height;
    if (bits == 4 && pixels % 16)
        return refuse(w, s->where + " is a " + size_text(width, height) +
                             " 4-bit picture, whose last pixels the loader leaves unset");
    long need = bits == 4 ? pixels / 2 : pixels * stored_pixel_bytes(bits);
    std::string what = "a " + size_text(width, height) + " " + number_text(bits) + "-bit picture";
    if (expect_bytes(w, s, need, what))
        return -1;
    facts->bits = bits == 4 ? 8 : bits;
    return skip_bytes(w, s, need);
}

// Bitmaps, and compiled sprites, which the loader reads as bitmaps first.
int walk_bitmap(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    int bits;
    if (read_picture_bits(w, s, &bits))
        return -1;
    return walk_picture(w, s, facts, bits);
}

// How run-length data of one colour depth lies in the file: commands of
// command_bytes (little-endian), pixels of pixel_bytes, and the marker that
// ends a line. In memory commands and pixels take command_bytes each.
struct RLE_FORMAT {
    int command_bytes;
    uint32_t end_of_line;
    int pixel_bytes;
};

static RLE_FORMAT rle_format(int bits)
{
    if (bits == 8)
        return {1, 0, 1};
    if (bits == 15 || bits == 16)
        return {2, 0xF81F, 2};
    return {4, 0xFF00FF, bits == -32 ? 4 : 3};
}

static uint32_t little_endian(const unsigned char *p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

static long as_signed(uint32_t raw, int bytes)
{
    long half = 1L << (8 * bytes - 1);
    long value = raw;
    return value >= half ? value - 2 * half : value;
}

// The loader copies or converts run-length data without bounds, trusting
// every line to end with its marker after exactly width pixels.
static int decode_rle(WALK *w, const SOURCE *s, const std::vector<unsigned char> &data, int width,
                      int height, int bits, long *memory_bytes)
{
    RLE_FORMAT format = rle_format(bits);
    size_t pos = 0;
    long units = 0;
    for (int y = 0; y < height; y++) {
        long x = 0;
        for (;;) {
            if (data.size() - pos < (size_t)format.command_bytes)
                return refuse(w,
                              s->where + "'s run-length data ends inside line " + number_text(y));
            uint32_t raw = little_endian(&data[pos], format.command_bytes);
            pos += format.command_bytes;
            units++;
            if (raw == format.end_of_line)
                break;
            long count = as_signed(raw, format.command_bytes);
            long pixels = count < 0 ? -count : count;
            if (count == 0)
                return refuse(w, s->where + " has an empty run in line " + number_text(y));
            if (pixels > width - x)
                return refuse(w, s->where + "'s line " + number_text(y) +
                                     " runs past its width of " + number_text(width));
            x += pixels;
            if (count > 0) {
                if ((data.size() - pos) / format.pixel_bytes < (size_t)pixels)
                    return refuse(w, s->where + "'s run-length data ends inside line " +
                                         number_text(y));
                pos += pixels * format.pixel_bytes;
                units += pixels;
            }
        }
        if (x != width)
            return refuse(w, s->where + "'s line " + number_text(y) + " holds " + number_text(x) +
                                 " pixels, not " + number_text(width));
    }
    *memory_bytes = units * format.command_bytes;
    return 0;
}

// The loader copies 8-bit run-length data as the size in its header says;
// deeper data it reads line by line, and what follows the last line is spare.
int walk_rle_body(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int width, height;
    uint32_t size;
    if (read_picture_size(w, s, &width, &height) || read_ml(w, s, &size))
        return -1;
    std::vector<unsigned char> data;
    if (bits == 8) {
        if (size > (uint32_t)MAX_ENTRY_BYTES)
            return refuse(w, s->where + " claims " + number_text((int32_t)size) +
                                 " bytes of run-length data");
        if (expect_bytes(w, s, size, "run-length data") || read_part(w, s, size, &data))
            return -1;
    } else if (read_rest(w, s, &data)) {
        return -1;
    }
    long memory_bytes = 0;
    if (decode_rle(w, s, data, width, height, bits, &memory_bytes))
        return -1;
    if (memory_bytes != (long)size)
        return refuse(w, s->where + "'s run-length data decodes to " + number_text(memory_bytes) +
                             " bytes, its header says " + number_text((int32_t)size));
    facts->bits = bits;
    return 0;
}

int walk_rle_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    int bits;
    if (read_picture_bits(w, s, &bits))
        return -1;
    return walk_rle_body(w, s, facts, bits);
}

int walk_sample(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    int bits, freq;
    uint32_t length;
    if (read_mw(w, s, &bits) || read_mw(w, s, &freq) || read_ml(w, s, &length))
        return -1;
    bits = (int16_t)bits;
    int channels = bits < 0 ? 2 : 1;
    int sample_bits = bits < 0 ? -bits : bits;
    if (sample_bits != 8 && sample_bits != 16)
        return refuse(w, s->where + " is a sample of " + number_text(bits) +
                             " bits, expected 8 or 16");
    if (length > MAX_SAMPLE_LENGTH)
        return refuse(w, s->where + " claims a sample of " + number_text(length) + " frames");
    long need = (long)length * channels * (sample_bits / 8);
    std::string what =
        "a sample of " + number_text(length) + " frames of " + number_text(bits) + " bits";
    if (expect_bytes(w, s, need, what))
        return -1;
    facts->bits = bits;
    facts->freq = freq;
    facts->length = length;
    return skip_bytes(w, s, need);
}

int walk_midi(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    int divisions;
    if (read_mw(w, s, &divisions))
        return -1;
    for (int track = 0; track < MIDI_TRACKS; track++) {
        uint32_t length;
        if (read_ml(w, s, &length))
            return -1;
        if ((int32_t)length < 0)
            return refuse(w, s->where + "'s MIDI track " + number_text(track) +
                                 " has a negative length");
        if (skip_bytes(w, s, length))
            return -1;
    }
    return 0;
}

// The loader keeps a palette as raw bytes, four to a colour; whether they
// make 256 colours of 0-63 is for the reader to ask.
int walk_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    std::vector<unsigned char> bytes;
    if (read_rest(w, s, &bytes))
        return -1;
    facts->size = (long)bytes.size();
    for (size_t c = 0; c < PAL_SIZE && c * 4 + 3 <= bytes.size(); c++)
        for (int k = 0; k < 3; k++)
            facts->top = std::max(facts->top, (int)bytes[c * 4 + k]);
    return 0;
}

// The old format's palette: three bytes of 0-255 a colour, which the loader
// scales to 0-63 and repeats to fill all 256.
int walk_old_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int colours)
{
    std::vector<unsigned char> bytes(colours * 3);
    if (read_bytes(w, s, bytes.data(), (long)bytes.size()))
        return -1;
    facts->size = PALETTE_BYTES;
    for (unsigned char b : bytes)
        facts->top = std::max(facts->top, b >> 2);
    return 0;
}

// Fonts before Allegro 4's: a fixed one is its characters' 8-pixel rows;
// a proportional one, 8-bit pictures until the stretch ends.
int walk_fixed_font(WALK *w, SOURCE *s, int height, int characters)
{
    return skip_bytes(w, s, (long)height * characters);
}

int walk_proportional_font(WALK *w, SOURCE *s, int characters)
{
    int c = 0;
    for (; c < characters && !at_end(s); c++) {
        // Past its end the loader would unpack the bytes that follow the chunk.
        if (s->left == 0)
            return refuse(w, s->where + " is a proportional font whose packed chunk ends in a copy,"
                                        " so the loader reads on past it");
        int width, height;
        if (read_picture_size(w, s, &width, &height) || skip_bytes(w, s, (long)width * height))
            return -1;
    }
    if (c == 0)
        return refuse(w, s->where + " is a proportional font without characters");
    return 0;
}

// A positive height starts a fixed font, a negative one a proportional
// font, and 0 the format of Allegro 4: ranges of characters, all mono or all
// colour, since the loader links mixed ranges into one list of one kind.
int walk_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    int height, ranges;
    if (read_mw(w, s, &height))
        return -1;
    height = (int16_t)height;
    if (height > 0)
        return walk_fixed_font(w, s, height, LESS_OLD_FONT_CHARACTERS);
    if (height < 0)
        return walk_proportional_font(w, s, LESS_OLD_FONT_CHARACTERS);
    if (read_mw(w, s, &ranges))
        return -1;
    if (ranges < 1 || ranges > MAX_FONT_RANGES)
        return refuse(w, s->where + " is a font of " + number_text(ranges) + " character ranges");
    long glyphs = 0;
    bool first_mono = false;
    for (int r = 0; r < ranges; r++) {
        int depth;
        uint32_t begin, end;
        if (read_u8(w, s, &depth))
            return -1;
        bool mono = depth == 1 || depth == 255;
        if (r == 0)
            first_mono = mono;
        else if (mono != first_mono)
            return refuse(w, s->where + " is a font that mixes mono and colour ranges");
        int pixel_bytes = stored_pixel_bytes(depth == 0 ? 8 : depth);
        if (!mono && !pixel_bytes)
            return refuse(w, s->where + " is a font of colour depth " + number_text(depth));
        if (read_ml(w, s, &begin) || read_ml(w, s, &end))
            return -1;
        if (begin > end || end > MAX_CODE_POINT)
            return refuse(w, s->where + " is a font with characters " + number_text(begin) +
                                 " to " + number_text(end));
        glyphs += end - begin + 1;
        if (glyphs > MAX_FONT_GLYPHS)
            return refuse(w, s->where + " is a font of more than " + number_text(MAX_FONT_GLYPHS) +
                                 " characters");
        for (uint32_t c = begin; c <= end; c++) {
            int gw, gh;
            if (read_mw(w, s, &gw) || read_mw(w, s, &gh))
                return -1;
            if (gw > MAX_SIDE || gh > MAX_SIDE)
                return refuse(w, s->where + " holds a " + size_text(gw, gh) + " character");
            // The library's mono glyph drawing stops only on reaching the width.
            if (mono && gw == 0 && gh > 0)
                return refuse(w, s->where + " holds a mono character of width 0, which the "
                                            "library draws without end");
            long bytes = mono ? (long)(gw + 7) / 8 * gh : (long)gw * gh * pixel_bytes;
            if (skip_bytes(w, s, bytes))
                return -1;
        }
    }
    return 0;
}
