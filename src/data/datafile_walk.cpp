#include "data/datafile_walk.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Bounds that keep a forged header from making the loader allocate or
// read without end; a real krel.dat stays far below every one of them.
static const long MAX_ENTRY_BYTES = 64L << 20;
static const long MAX_UNPACKED_BYTES = 128L << 20;
static const long MAX_PROPERTY_BYTES = 1L << 16;
static const int MAX_ENTRIES = 1 << 16;
static const int MAX_DEPTH = 8;
static const int MAX_SIDE = 4096;
static const long MAX_SAMPLE_LENGTH = 1L << 24;
static const long MAX_FONT_GLYPHS = 1L << 16;
static const long MAX_CODE_POINT = 0x10FFFF;
// The loader walks an object's property list, and a font's range list,
// once for every item it adds, so long lists cost it quadratic time.
static const int MAX_PROPERTIES = 64;
static const int MAX_FONT_RANGES = 256;

static const int OLD_DAT_MAGIC = DAT_ID('a', 'l', 'l', '.');
static const long PALETTE_BYTES = PAL_SIZE * 4;
// Characters in the fonts of older Allegros: 95 in the old format's, 224
// in those of the first chunked files.
static const int OLD_FONT_CHARACTERS = 95;
static const int LESS_OLD_FONT_CHARACTERS = 224;

// One stretch of the file: the file itself, or the chunk of one entry. It
// is read from the packfile, or from memory once a packed chunk is unpacked.
struct SOURCE {
    PACKFILE *f;
    const unsigned char *memory; // when not null, read from here instead
    long left;                   // bytes still to come by the stretch's own header
    std::string where;           // the entry being read: "entry 3", "entry 1/4"
    std::string holder;          // whose stretch this is: "the file", "entry 1"
    bool open_end;               // the loader's pack_feof stays false at its end
};

struct WALK {
    long budget; // bytes that may still be read or unpacked
    std::string *reason;
};

static int refuse(WALK *w, const std::string &why)
{
    *w->reason = why;
    return -1;
}

static std::string text(long n)
{
    return std::to_string(n);
}

static int take_budget(WALK *w, long n)
{
    if (n > w->budget)
        return refuse(w, "file unpacks to more than " + text(MAX_UNPACKED_BYTES >> 20) + " MiB");
    w->budget -= n;
    return 0;
}

static int read_bytes(WALK *w, SOURCE *s, unsigned char *buf, long n)
{
    if (n == 0)
        return 0;
    if (n > s->left) {
        if (s->where == s->holder)
            return refuse(w, s->where + " runs past the size in its header");
        return refuse(w, s->where + " runs past the end of " + s->holder);
    }
    if (take_budget(w, n))
        return -1;
    if (s->memory) {
        std::memcpy(buf, s->memory, n);
        s->memory += n;
    } else if (pack_fread(buf, n, s->f) != n) {
        return refuse(w, "file ends inside " + s->where);
    }
    s->left -= n;
    return 0;
}

static int skip_bytes(WALK *w, SOURCE *s, long n)
{
    unsigned char buf[4096];
    while (n > 0) {
        long part = n < (long)sizeof buf ? n : (long)sizeof buf;
        if (read_bytes(w, s, buf, part))
            return -1;
        n -= part;
    }
    return 0;
}

// In pieces, so that a forged size costs nothing until its bytes are there.
static int read_part(WALK *w, SOURCE *s, long n, std::vector<unsigned char> *bytes)
{
    unsigned char buf[4096];
    while (n > 0) {
        long part = n < (long)sizeof buf ? n : (long)sizeof buf;
        if (read_bytes(w, s, buf, part))
            return -1;
        bytes->insert(bytes->end(), buf, buf + part);
        n -= part;
    }
    return 0;
}

static int read_rest(WALK *w, SOURCE *s, std::vector<unsigned char> *bytes)
{
    return read_part(w, s, s->left, bytes);
}

static int read_u8(WALK *w, SOURCE *s, int *value)
{
    unsigned char b;
    if (read_bytes(w, s, &b, 1))
        return -1;
    *value = b;
    return 0;
}

// Big-endian, as pack_mgetw and pack_mgetl read them.
static int read_mw(WALK *w, SOURCE *s, int *value)
{
    unsigned char b[2];
    if (read_bytes(w, s, b, 2))
        return -1;
    *value = b[0] << 8 | b[1];
    return 0;
}

static int read_ml(WALK *w, SOURCE *s, uint32_t *value)
{
    unsigned char b[4];
    if (read_bytes(w, s, b, 4))
        return -1;
    *value = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return 0;
}

// A payload whose size its own fields fix must be there whole; whatever
// its chunk holds beyond that the loader skips.
static int expect_bytes(WALK *w, SOURCE *s, long need, const std::string &what)
{
    if (need <= s->left)
        return 0;
    return refuse(w, s->where + " holds " + text(s->left) + " bytes for " + what +
                         ", which needs " + text(need));
}

// Where the loader's pack_feof turns true: the end of a chunk, or of the file.
static bool at_end(const SOURCE *s)
{
    return (s->left == 0 && !s->open_end) || (!s->memory && pack_feof(s->f));
}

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
    return text(width) + "x" + text(height);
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
        return refuse(w, s->where + " is a picture of colour depth " + text(*bits));
    return 0;
}

// A picture's size and pixels. Depth 4 is the old format's planar one,
// 16 pixels in 8 bytes, which the loader unpacks into an 8-bit picture.
static int walk_picture(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int width, height;
    if (read_picture_size(w, s, &width, &height))
        return -1;
    long pixels = (long)width * height;
    if (bits == 4 && pixels % 16)
        return refuse(w, s->where + " is a " + size_text(width, height) +
                             " 4-bit picture, whose last pixels the loader leaves unset");
    long need = bits == 4 ? pixels / 2 : pixels * stored_pixel_bytes(bits);
    std::string what = "a " + size_text(width, height) + " " + text(bits) + "-bit picture";
    if (expect_bytes(w, s, need, what))
        return -1;
    facts->bits = bits == 4 ? 8 : bits;
    return skip_bytes(w, s, need);
}

// Bitmaps, and compiled sprites, which the loader reads as bitmaps first.
static int walk_bitmap(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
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
                return refuse(w, s->where + "'s run-length data ends inside line " + text(y));
            uint32_t raw = little_endian(&data[pos], format.command_bytes);
            pos += format.command_bytes;
            units++;
            if (raw == format.end_of_line)
                break;
            long count = as_signed(raw, format.command_bytes);
            long pixels = count < 0 ? -count : count;
            if (count == 0)
                return refuse(w, s->where + " has an empty run in line " + text(y));
            if (pixels > width - x)
                return refuse(w, s->where + "'s line " + text(y) + " runs past its width of " +
                                     text(width));
            x += pixels;
            if (count > 0) {
                if ((data.size() - pos) / format.pixel_bytes < (size_t)pixels)
                    return refuse(w, s->where + "'s run-length data ends inside line " + text(y));
                pos += pixels * format.pixel_bytes;
                units += pixels;
            }
        }
        if (x != width)
            return refuse(w, s->where + "'s line " + text(y) + " holds " + text(x) +
                                 " pixels, not " + text(width));
    }
    *memory_bytes = units * format.command_bytes;
    return 0;
}

// The loader copies 8-bit run-length data as the size in its header says;
// deeper data it reads line by line, and what follows the last line is spare.
static int walk_rle_body(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int width, height;
    uint32_t size;
    if (read_picture_size(w, s, &width, &height) || read_ml(w, s, &size))
        return -1;
    std::vector<unsigned char> data;
    if (bits == 8) {
        if (size > (uint32_t)MAX_ENTRY_BYTES)
            return refuse(w, s->where + " claims " + text((int32_t)size) +
                                 " bytes of run-length data");
        if (expect_bytes(w, s, size, "run-length data") || read_part(w, s, size, &data))
            return -1;
    } else if (read_rest(w, s, &data)) {
        return -1;
    }
    long memory_bytes;
    if (decode_rle(w, s, data, width, height, bits, &memory_bytes))
        return -1;
    if (memory_bytes != (long)size)
        return refuse(w, s->where + "'s run-length data decodes to " + text(memory_bytes) +
                             " bytes, its header says " + text((int32_t)size));
    facts->bits = bits;
    return 0;
}

static int walk_rle_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    int bits;
    if (read_picture_bits(w, s, &bits))
        return -1;
    return walk_rle_body(w, s, facts, bits);
}

static int walk_sample(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    int bits, freq;
    uint32_t length;
    if (read_mw(w, s, &bits) || read_mw(w, s, &freq) || read_ml(w, s, &length))
        return -1;
    bits = (int16_t)bits;
    int channels = bits < 0 ? 2 : 1;
    int sample_bits = bits < 0 ? -bits : bits;
    if (sample_bits != 8 && sample_bits != 16)
        return refuse(w, s->where + " is a sample of " + text(bits) + " bits, expected 8 or 16");
    if (length > MAX_SAMPLE_LENGTH)
        return refuse(w, s->where + " claims a sample of " + text(length) + " frames");
    long need = (long)length * channels * (sample_bits / 8);
    std::string what = "a sample of " + text(length) + " frames of " + text(bits) + " bits";
    if (expect_bytes(w, s, need, what))
        return -1;
    facts->bits = bits;
    facts->freq = freq;
    facts->length = length;
    return skip_bytes(w, s, need);
}

static int walk_midi(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    int divisions;
    if (read_mw(w, s, &divisions))
        return -1;
    for (int track = 0; track < MIDI_TRACKS; track++) {
        uint32_t length;
        if (read_ml(w, s, &length))
            return -1;
        if ((int32_t)length < 0)
            return refuse(w, s->where + "'s MIDI track " + text(track) + " has a negative length");
        if (skip_bytes(w, s, length))
            return -1;
    }
    return 0;
}

// The loader keeps a palette as raw bytes, four to a colour; whether they
// make 256 colours of 0-63 is for the reader to ask.
static int walk_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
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
static int walk_old_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int colours)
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
static int walk_fixed_font(WALK *w, SOURCE *s, int height, int characters)
{
    return skip_bytes(w, s, (long)height * characters);
}

static int walk_proportional_font(WALK *w, SOURCE *s, int characters)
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
static int walk_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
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
        return refuse(w, s->where + " is a font of " + text(ranges) + " character ranges");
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
            return refuse(w, s->where + " is a font of colour depth " + text(depth));
        if (read_ml(w, s, &begin) || read_ml(w, s, &end))
            return -1;
        if (begin > end || end > MAX_CODE_POINT)
            return refuse(w, s->where + " is a font with characters " + text(begin) + " to " +
                                 text(end));
        glyphs += end - begin + 1;
        if (glyphs > MAX_FONT_GLYPHS)
            return refuse(w, s->where + " is a font of more than " + text(MAX_FONT_GLYPHS) +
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

static int walk_entries(WALK *w, SOURCE *s, int depth, const WALK_RULES *rules);

static int walk_nested_file(WALK *w, SOURCE *s, ENTRY_FACTS *, int depth)
{
    if (depth >= MAX_DEPTH)
        return refuse(w, s->where + " nests datafiles more than " + text(MAX_DEPTH) + " deep");
    return walk_entries(w, s, depth + 1, nullptr);
}

static int walk_raw(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return skip_bytes(w, s, s->left);
}

// The object types that load_datafile parses (the palette is ours: the
// loader keeps it raw); it keeps every other type as raw bytes.
struct PAYLOAD_WALKER {
    int type;
    int (*walk)(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int depth);
};

static const PAYLOAD_WALKER payload_walkers[] = {
    {DAT_FILE, walk_nested_file}, {DAT_FONT, walk_font},        {DAT_SAMPLE, walk_sample},
    {DAT_MIDI, walk_midi},        {DAT_BITMAP, walk_bitmap},    {DAT_RLE_SPRITE, walk_rle_sprite},
    {DAT_C_SPRITE, walk_bitmap},  {DAT_XC_SPRITE, walk_bitmap}, {DAT_PALETTE, walk_palette},
};

static int walk_payload(WALK *w, SOURCE *s, int type, int depth, ENTRY_FACTS *facts)
{
    for (const PAYLOAD_WALKER &p : payload_walkers)
        if (p.type == type)
            return p.walk(w, s, facts, depth);
    return walk_raw(w, s, facts, depth);
}

// Allegro's LZSS unpacker (lzss_read), step for step. It leaves the last
// MAX_COPY bytes of its window unset until the first MAX_COPY bytes come
// out, so a copy from them gives the loader other bytes than the check.
static const int WINDOW = 4096;
static const int MAX_COPY = 18;

struct UNPACKER {
    unsigned char window[WINDOW];
    int next;       // the window slot written next
    long produced;  // bytes put out so far
    unsigned flags; // kinds of the items left in this group, over a count bit
    int copy_from;  // the copy under way: its next window slot,
    int copy_left;  // and how many bytes it still gives
    bool copied;    // whether the last byte came from a copy
};

static void start_unpacker(UNPACKER *u)
{
    std::memset(u->window, 0, sizeof u->window);
    u->next = WINDOW - MAX_COPY;
    u->produced = 0;
    u->flags = 0;
    u->copy_left = 0;
    u->copied = false;
}

static void put_unpacked(UNPACKER *u, int c, unsigned char *out)
{
    u->window[u->next] = c;
    u->next = (u->next + 1) & (WINDOW - 1);
    u->produced++;
    *out = c;
}

static int unpack_byte(WALK *w, SOURCE *in, UNPACKER *u, unsigned char *out)
{
    if (!u->copy_left) {
        int c, low, high;
        u->flags >>= 1;
        if (!(u->flags & 0x100)) {
            if (read_u8(w, in, &c))
                return -1;
            u->flags = c | 0xFF00;
        }
        if (u->flags & 1) {
            if (read_u8(w, in, &c))
                return -1;
            put_unpacked(u, c, out);
            u->copied = false;
            return 0;
        }
        if (read_u8(w, in, &low) || read_u8(w, in, &high))
            return -1;
        u->copy_from = low | (high & 0xF0) << 4;
        u->copy_left = (high & 0x0F) + 3;
    }
    int slot = u->copy_from++ & (WINDOW - 1);
    u->copy_left--;
    if (u->produced < MAX_COPY && slot >= WINDOW - MAX_COPY + u->produced)
        return refuse(w, in->where +
                             "'s packed data copies bytes that Allegro's unpacker leaves unset");
    put_unpacked(u, u->window[slot], out);
    u->copied = true;
    return 0;
}

// An entry's contents lie in a chunk of their own: two sizes, the packed
// one (which the loader ignores) and the unpacked one, negative when the
// contents are LZSS-packed, and then the contents.
static int walk_chunk(WALK *w, SOURCE *parent, int type, int depth, ENTRY_FACTS *facts)
{
    uint32_t packed_size, raw_size;
    if (read_ml(w, parent, &packed_size) || read_ml(w, parent, &raw_size))
        return -1;
    long size = (int32_t)raw_size;
    bool packed = size < 0;
    if (packed)
        size = -size;
    if (size > MAX_ENTRY_BYTES)
        return refuse(w, parent->where + " claims " + text(size) + " bytes");
    SOURCE contents = {parent->f, parent->memory, size, parent->where, parent->where, false};
    std::vector<unsigned char> unpacked;
    if (packed) {
        // Grown as it unpacks, so that a forged size costs nothing.
        if (take_budget(w, size))
            return -1;
        UNPACKER u;
        start_unpacker(&u);
        while ((long)unpacked.size() < size) {
            unsigned char byte;
            if (unpack_byte(w, parent, &u, &byte))
                return -1;
            unpacked.push_back(byte);
        }
        contents.memory = unpacked.data();
        // Allegro's unpacker stopped inside a copy does not report the end.
        contents.open_end = u.copied;
    } else {
        if (size > parent->left)
            return refuse(w, parent->where + " runs past the end of " + parent->holder);
        parent->left -= size;
        if (parent->memory)
            parent->memory += size;
    }
    if (walk_payload(w, &contents, type, depth, facts))
        return -1;
    return skip_bytes(w, &contents, contents.left);
}

// Properties come before their object: "prop", an ID, a size and a text.
static int read_type(WALK *w, SOURCE *s, int *type)
{
    for (int properties = 0;; properties++) {
        uint32_t raw, id, size;
        if (read_ml(w, s, &raw))
            return -1;
        *type = (int32_t)raw;
        if (*type != DAT_PROPERTY)
            return 0;
        if (properties == MAX_PROPERTIES)
            return refuse(w, s->where + " has more than " + text(MAX_PROPERTIES) + " properties");
        if (read_ml(w, s, &id) || read_ml(w, s, &size))
            return -1;
        if (size > MAX_PROPERTY_BYTES)
            return refuse(w, s->where + " has a property of " + text((int32_t)size) + " bytes");
        if (skip_bytes(w, s, size))
            return -1;
    }
}

static int walk_entries(WALK *w, SOURCE *s, int depth, const WALK_RULES *rules)
{
    uint32_t raw;
    if (read_ml(w, s, &raw))
        return -1;
    int count = (int32_t)raw;
    if (count < 0 || count > MAX_ENTRIES)
        return refuse(w, (depth ? s->holder : "file") + " claims " + text(count) + " entries");
    if (rules && rules->count && rules->count(count, w->reason))
        return -1;
    for (int c = 0; c < count; c++) {
        s->where = (depth ? s->holder + "/" : "entry ") + text(c);
        int type;
        if (read_type(w, s, &type))
            return -1;
        // The loader looks this type up among its free slots and calls
        // their empty load function.
        if (type == DAT_END)
            return refuse(w, s->where + " has the end marker (-1) as its type");
        if (rules && rules->type && rules->type(c, type, w->reason))
            return -1;
        ENTRY_FACTS facts = {type, 0, 0, 0, 0, 0};
        if (walk_chunk(w, s, type, depth, &facts))
            return -1;
        if (rules && rules->entry && rules->entry(c, &facts, w->reason))
            return -1;
    }
    return 0;
}

// The format before chunks: a 16-bit count, then each object as a 16-bit
// type of that format's own numbering and its contents, sized by their
// own fields alone.
static int walk_old_block(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    uint32_t size;
    if (read_ml(w, s, &size))
        return -1;
    if (size > (uint32_t)MAX_ENTRY_BYTES)
        return refuse(w, s->where + " claims " + text((int32_t)size) + " bytes");
    return skip_bytes(w, s, size);
}

static int walk_old_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return walk_fixed_font(w, s, 8, OLD_FONT_CHARACTERS);
}

static int walk_old_proportional_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return walk_proportional_font(w, s, OLD_FONT_CHARACTERS);
}

// The old sprites carry a word the loader skips before their picture.
static int walk_old_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int ignored;
    if (read_mw(w, s, &ignored))
        return -1;
    return walk_picture(w, s, facts, bits);
}

static int walk_old_rle_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    return walk_rle_body(w, s, facts, 8);
}

struct OLD_KIND {
    int old_type;
    int type; // what the loader makes of it
    int (*walk)(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int argument);
    int argument;
};

static const OLD_KIND old_kinds[] = {
    {1, DAT_FONT, walk_old_font, 0},
    {8, DAT_FONT, walk_old_font, 0},
    {9, DAT_FONT, walk_old_proportional_font, 0},
    {2, DAT_BITMAP, walk_picture, 4},
    {3, DAT_BITMAP, walk_picture, 8},
    {10, DAT_BITMAP, walk_picture, 8},
    {4, DAT_BITMAP, walk_old_sprite, 4},
    {5, DAT_BITMAP, walk_old_sprite, 8},
    {6, DAT_PALETTE, walk_old_palette, 16},
    {7, DAT_PALETTE, walk_old_palette, PAL_SIZE},
    {11, DAT_PALETTE, walk_old_palette, PAL_SIZE},
    {12, DAT_SAMPLE, walk_sample, 0},
    {13, DAT_MIDI, walk_midi, 0},
    {14, DAT_RLE_SPRITE, walk_old_rle_sprite, 0},
    {15, DAT_FLI, walk_old_block, 0},
    {16, DAT_C_SPRITE, walk_picture, 8},
    {17, DAT_XC_SPRITE, walk_picture, 8},
};

static const OLD_KIND *old_kind(int old_type)
{
    static const OLD_KIND data = {0, DAT_DATA, walk_old_block, 0};
    for (const OLD_KIND &k : old_kinds)
        if (k.old_type == old_type)
            return &k;
    return &data;
}

static int walk_old_entries(WALK *w, SOURCE *s, const WALK_RULES *rules)
{
    int count;
    if (read_mw(w, s, &count))
        return -1;
    if (rules && rules->count && rules->count(count, w->reason))
        return -1;
    for (int c = 0; c < count; c++) {
        s->where = "entry " + text(c);
        int old_type;
        if (read_mw(w, s, &old_type))
            return -1;
        const OLD_KIND *kind = old_kind(old_type);
        if (rules && rules->type && rules->type(c, kind->type, w->reason))
            return -1;
        ENTRY_FACTS facts = {kind->type, 0, 0, 0, 0, 0};
        if (kind->walk(w, s, &facts, kind->argument))
            return -1;
        if (rules && rules->entry && rules->entry(c, &facts, w->reason))
            return -1;
    }
    return 0;
}

// A packed file's own LZSS stream starts with the same unset window bytes.
static int check_packed_start(WALK *w, const char *path)
{
    PACKFILE *raw = pack_fopen(path, F_READ);
    if (!raw)
        return refuse(w, std::string("cannot open ") + path + ": " + std::strerror(*allegro_errno));
    SOURCE in = {raw, nullptr, LONG_MAX, "the header", "the file", false};
    uint32_t magic;
    int result = read_ml(w, &in, &magic);
    if (!result && magic == F_PACK_MAGIC) {
        UNPACKER u;
        start_unpacker(&u);
        unsigned char byte;
        while (!result && u.produced < MAX_COPY && !pack_feof(raw))
            result = unpack_byte(w, &in, &u, &byte);
    }
    pack_fclose(raw);
    return result;
}

// The library reports a read that fails (a directory, a bad disk) as a
// wrong magic number; this tells the two apart. Empty when reads succeed.
static std::string read_error(const char *path)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return std::strerror(errno);
    char magic[4];
    errno = 0;
    size_t got = std::fread(magic, 1, sizeof(magic), f);
    int error = got < sizeof(magic) && std::ferror(f) ? errno : 0;
    std::fclose(f);
    return error ? std::strerror(error) : "";
}

int walk_datafile(const char *path, const WALK_RULES *rules, std::string *reason)
{
    WALK w = {MAX_UNPACKED_BYTES, reason};
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f) {
        int open_error = *allegro_errno;
        std::string error = open_error == EDOM ? read_error(path) : "";
        if (!error.empty())
            return refuse(&w, std::string("cannot read ") + path + ": " + error);
        if (open_error == EDOM)
            return refuse(&w, "not a packfile: it starts with neither \"slh!\" nor \"slh.\"");
        return refuse(&w, std::string("cannot open ") + path + ": " + std::strerror(open_error));
    }
    if (f->normal.flags & PACKFILE_FLAG_CHUNK) {
        pack_fclose(f);
        return refuse(&w, std::string(path) + " names an object inside a datafile, not a file");
    }
    SOURCE top = {f, nullptr, LONG_MAX, "the header", "the file", false};
    uint32_t magic;
    int result = check_packed_start(&w, path);
    if (!result)
        result = read_ml(&w, &top, &magic);
    // The loader stops after the last entry and never reads what follows.
    if (!result && (int32_t)magic == OLD_DAT_MAGIC)
        result = walk_old_entries(&w, &top, rules);
    else if (!result && (int32_t)magic == DAT_MAGIC)
        result = walk_entries(&w, &top, 0, rules);
    else if (!result)
        result = refuse(&w, "not a datafile: its packfile holds neither \"ALL.\" nor \"all.\"");
    pack_fclose(f);
    return result;
}

std::string describe_type(int type)
{
    static const struct {
        int type;
        const char *words;
    } names[] = {
        {DAT_FILE, "a nested datafile"},
        {DAT_DATA, "binary data"},
        {DAT_FONT, "a font"},
        {DAT_SAMPLE, "a sample"},
        {DAT_MIDI, "a MIDI tune"},
        {DAT_PATCH, "a MIDI patch"},
        {DAT_FLI, "an FLI animation"},
        {DAT_BITMAP, "a bitmap"},
        {DAT_RLE_SPRITE, "a run-length sprite"},
        {DAT_C_SPRITE, "a compiled sprite"},
        {DAT_XC_SPRITE, "a mode-X compiled sprite"},
        {DAT_PALETTE, "a palette"},
    };
    for (const auto &name : names)
        if (name.type == type)
            return name.words;
    std::string id;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = (unsigned)type >> shift & 0xFF;
        if (!std::isprint(c)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", (unsigned)type);
            return std::string("an object of type ") + hex;
        }
        id += (char)c;
    }
    return "an object of type '" + id + "'";
}
