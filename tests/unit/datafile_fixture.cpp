/*
 * Builds datafiles for tests, byte by byte where the layout matters. The payload functions make
 * the body of one object each, and write_fixture wraps a list of them in headers and writes it
 * through Allegro's packfile calls. krel_entries supplies a standard list, and old_krel_entries
 * converts that same list to the old format for write_old_fixture, so both files describe the same
 * objects. Numbers are stored high byte first throughout.
 */
#include "datafile_fixture.h"

#include <allegro.h>

#include <fstream>
#include <iterator>

// Negative values go out in two's complement: -1 becomes FF FF and -32 becomes FF E0.
void put_mw(BYTES *b, int value)
{
    b->push_back(value >> 8 & 0xFF);
    b->push_back(value & 0xFF);
}

void put_ml(BYTES *b, long value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b->push_back(value >> shift & 0xFF);
}

// 37 is odd, so the values (11, 48, 85, ...) repeat only after 256 bytes and a read that is off by
// a few bytes gives different data.
static void put_pattern(BYTES *b, long n)
{
    for (long i = 0; i < n; i++)
        b->push_back((i * 37 + 11) & 0xFF);
}

BYTES bitmap_payload(int bits, int width, int height)
{
    // Depth 32 is stored without alpha in 3 bytes a pixel, and -32 stands for the 4-byte form. A
    // depth not in the table falls back to 1 byte.
    static const struct {
        int bits, bytes;
    } stored[] = {{8, 1}, {15, 2}, {16, 2}, {24, 3}, {32, 3}, {-32, 4}};
    int bytes = 1;
    for (const auto &s : stored)
        if (s.bits == bits)
            bytes = s.bytes;
    BYTES b;
    put_mw(&b, bits);
    put_mw(&b, width);
    put_mw(&b, height);
    put_pattern(&b, (long)width * height * bytes);
    return b;
}

// Each line: a solid run over its left half, a gap over the rest.
BYTES rle_payload(int width, int height)
{
    BYTES data;
    // Width 5 gives a run of 3 and a gap of 2, so the line is 03, three pixels, FE, 00. Counts are
    // signed bytes, which limits the width to 254. Width 1 has no gap byte.
    int solid = (width + 1) / 2;
    for (int y = 0; y < height; y++) {
        data.push_back(solid);
        for (int x = 0; x < solid; x++)
            data.push_back(1 + (x + y) % 200);
        if (width > solid)
            data.push_back(-(width - solid) & 0xFF);
        data.push_back(0);
    }
    BYTES b;
    put_mw(&b, 8);
    put_mw(&b, width);
    put_mw(&b, height);
    put_ml(&b, (long)data.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A negative bits value means stereo, and length counts sample positions rather than bytes: -16
// bits with length 10 needs 10 * 2 * 2 = 40 data bytes.
BYTES sample_payload(int bits, int freq, long length)
{
    BYTES b;
    put_mw(&b, bits);
    put_mw(&b, freq);
    put_ml(&b, length);
    int channels = bits < 0 ? 2 : 1;
    int bytes = (bits < 0 ? -bits : bits) / 8;
    put_pattern(&b, length * channels * bytes);
    return b;
}

// Components stay in 0 to 63, and the fourth byte of each colour is padding that old_krel_entries
// leaves out.
BYTES palette_payload()
{
    BYTES b;
    for (int c = 0; c < 256; c++) {
        b.push_back(c % 64);
        b.push_back((c * 3) % 64);
        b.push_back((c * 7) % 64);
        b.push_back(0);
    }
    return b;
}

// Holds a single range whose ends are both included, so A to C makes three 8x8 glyphs. Depth 1
// packs a row into a byte, 8 per glyph; otherwise a glyph takes 64, 128 or 192 bytes.
BYTES font_payload(int depth)
{
    BYTES b;
    put_mw(&b, 0);
    put_mw(&b, 1);
    b.push_back(depth);
    put_ml(&b, 'A');
    put_ml(&b, 'C');
    for (int c = 0; c < 3; c++) {
        put_mw(&b, 8);
        put_mw(&b, 8);
        put_pattern(&b, depth == 1 ? 8 : 64 * (depth == 8 ? 1 : depth <= 16 ? 2 : 3));
    }
    return b;
}

BYTES fixed_font_payload(int height)
{
    BYTES b;
    put_mw(&b, height);
    // Height 8 gives 224 * 8 = 1792 bytes after the height word.
    put_pattern(&b, 224L * height);
    return b;
}

BYTES proportional_font_payload(int characters)
{
    BYTES b;
    // The -1 stands where a fixed font has its height. Each character then brings its own size,
    // with widths cycling through 3, 4 and 5.
    put_mw(&b, -1);
    for (int c = 0; c < characters; c++) {
        int width = 3 + c % 3;
        put_mw(&b, width);
        put_mw(&b, 7);
        put_pattern(&b, width * 7);
    }
    return b;
}

BYTES midi_payload()
{
    BYTES b;
    put_mw(&b, 96);
    // All 32 track lengths must be present, even when zero. Only the first track has data, so the
    // payload is 2 + 32 * 4 + 4 = 134 bytes.
    for (int track = 0; track < 32; track++) {
        put_ml(&b, track == 0 ? 4 : 0);
        if (track == 0)
            put_pattern(&b, 4);
    }
    return b;
}

// Properties come before the type. The size is written twice because an uncompressed chunk has
// equal stored and unpacked sizes; a forged_size other than -1 replaces both, whatever the payload
// really holds.
static void put_entry_header(BYTES *b, const FIXTURE_ENTRY &e)
{
    for (int p = 0; p < e.properties; p++) {
        put_ml(b, DAT_PROPERTY);
        put_ml(b, DAT_NAME);
        put_ml(b, 4);
        b->insert(b->end(), {'n', 'a', 'm', 'e'});
    }
    put_ml(b, e.type);
    long size = e.forged_size != -1 ? e.forged_size : (long)e.payload.size();
    put_ml(b, size);
    put_ml(b, size);
}

// A nested datafile starts at its count, with no magic number. Its entries are written
// uncompressed, and their packed flag is not looked at.
BYTES nested_payload(const std::vector<FIXTURE_ENTRY> &entries)
{
    BYTES b;
    put_ml(&b, (long)entries.size());
    for (const FIXTURE_ENTRY &e : entries) {
        put_entry_header(&b, e);
        b.insert(b.end(), e.payload.begin(), e.payload.end());
    }
    return b;
}

std::vector<FIXTURE_ENTRY> krel_entries()
{
    std::vector<FIXTURE_ENTRY> entries;
    // The kind depends on the index, so the order matters. Sizes vary with it too: entry 3 is a
    // 6x2 bitmap and entry 11 a sprite 16 wide.
    for (int i = 0; i < 27; i++) {
        if (i == 0 || i == 5 || i == 10)
            entries.push_back({DAT_SAMPLE, sample_payload(8, 11025, 24 + i)});
        else if (i == 1)
            entries.push_back({DAT_DATA, {'k', 'r', 'e', 'l'}});
        else if (i == 2)
            entries.push_back({DAT_PALETTE, palette_payload()});
        else if (i == 11 || i == 12)
            entries.push_back({DAT_RLE_SPRITE, rle_payload(5 + i, 3)});
        else
            entries.push_back({DAT_BITMAP, bitmap_payload(8, 3 + i % 4, 2 + i % 3)});
    }
    return entries;
}

// Lays out everything before the entry and measures it, so it holds only for a file written
// without any packing. Index 0 gives 12, the three leading longs.
long entry_offset(const std::vector<FIXTURE_ENTRY> &entries, int index)
{
    BYTES before;
    put_ml(&before, 0); // packfile magic
    put_ml(&before, 0); // datafile magic
    put_ml(&before, 0); // count
    for (int i = 0; i < index; i++) {
        put_entry_header(&before, entries[i]);
        before.insert(before.end(), entries[i].payload.begin(), entries[i].payload.end());
    }
    return (long)before.size();
}

int write_fixture(const std::string &path, const std::vector<FIXTURE_ENTRY> &entries, bool packed)
{
    PACKFILE *f = pack_fopen(path.c_str(), packed ? F_WRITE_PACKED : F_WRITE_NOPACK);
    if (!f)
        return -1;
    pack_mputl(DAT_MAGIC, f);
    pack_mputl((long)entries.size(), f);
    for (const FIXTURE_ENTRY &e : entries) {
        // Closing a chunk fills in the true sizes, so an entry with a forged size has its header
        // and payload written raw, and its packed flag has no effect.
        if (e.forged_size != -1) {
            BYTES header;
            put_entry_header(&header, e);
            pack_fwrite(header.data(), (long)header.size(), f);
            pack_fwrite(e.payload.data(), (long)e.payload.size(), f);
            continue;
        }
        for (int p = 0; p < e.properties; p++) {
            pack_mputl(DAT_PROPERTY, f);
            pack_mputl(DAT_NAME, f);
            pack_mputl(4, f);
            pack_fwrite("name", 4, f);
        }
        pack_mputl(e.type, f);
        // While the chunk is open it takes the place of f, and pack_fclose_chunk hands the parent
        // file back for the next entry.
        PACKFILE *chunk = pack_fopen_chunk(f, e.packed);
        if (!chunk) {
            pack_fclose(f);
            return -1;
        }
        pack_fwrite(e.payload.data(), (long)e.payload.size(), chunk);
        f = pack_fclose_chunk(chunk);
    }
    return pack_fclose(f);
}

// Gives an empty result when the file cannot be opened.
BYTES read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const BYTES &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// The old format stores the game's kinds as 10 (bitmap), 11 (palette of
// 0-255), 12 (sample) and 14 (run-length sprite, always 8-bit), and other
// data as 0 with a size before it.
std::vector<FIXTURE_ENTRY> old_krel_entries()
{
    std::vector<FIXTURE_ENTRY> old;
    for (const FIXTURE_ENTRY &e : krel_entries()) {
        if (e.type == DAT_SAMPLE) {
            old.push_back({12, e.payload});
        } else if (e.type == DAT_PALETTE) {
            BYTES colours;
            // Skips the padding byte and scales 0-63 up to 0-252, leaving 256 * 3 = 768 bytes.
            for (size_t i = 0; i < e.payload.size(); i++)
                if (i % 4 != 3)
                    colours.push_back(e.payload[i] * 4);
            old.push_back({11, colours});
        } else if (e.type == DAT_BITMAP || e.type == DAT_RLE_SPRITE) {
            // The old format has no depth word.
            old.push_back(
                {e.type == DAT_BITMAP ? 10 : 14, BYTES(e.payload.begin() + 2, e.payload.end())});
        } else {
            BYTES data;
            put_ml(&data, (long)e.payload.size());
            data.insert(data.end(), e.payload.begin(), e.payload.end());
            old.push_back({0, data});
        }
    }
    return old;
}

// Count and types are 16-bit here and no entry size is written, so a reader must work out each
// length from the payload itself. The entries' properties, packed and forged_size are ignored;
// packing applies to the whole file.
int write_old_fixture(const std::string &path, const std::vector<FIXTURE_ENTRY> &entries,
                      bool packed)
{
    PACKFILE *f = pack_fopen(path.c_str(), packed ? F_WRITE_PACKED : F_WRITE_NOPACK);
    if (!f)
        return -1;
    pack_mputl(DAT_ID('a', 'l', 'l', '.'), f);
    pack_mputw((int)entries.size(), f);
    for (const FIXTURE_ENTRY &e : entries) {
        pack_mputw(e.type, f);
        pack_fwrite(e.payload.data(), (long)e.payload.size(), f);
    }
    return pack_fclose(f);
}
