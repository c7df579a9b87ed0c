// A run-length row may run on past the picture's right edge (ImageMagick
// pads every row to a multiple of four pixels) and a crafted one far
// beyond it; runs, deltas and rows are clipped to the picture here.
#include "picture_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "little_endian.h"

namespace {

// Reads sizes and pixels out of picture files held in a string. Both public functions go through
// read_bmp_header for a BMP, which checks the header and fills a BMP_HEADER that the decoders then
// follow. load_bmp_picture also checks that the file is long enough for its rows before it picks
// the palette or the true-colour decoder. Problems travel as text, an empty string meaning
// success, and a bitmap that is returned belongs to the caller.
const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

// More than any picture the game can show takes in any kind of BMP.
const long MAX_FILE_BYTES = 16L << 20;

// The header, the masks after it and a palette of 256 colours.
const long HEADER_BYTES = 14 + 124 + 16 + 256 * 4;

// The order gives the values 0 to 6 that the file's compression field holds, so it must not
// change.
enum { BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, BI_ALPHABITFIELDS };

std::string file_start(const std::string &path, long bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::string b;
    b.resize(bytes);
    in.read(&b[0], bytes);
    // Cuts the string to what was really read. A file that cannot be opened gives an empty string,
    // which the callers then report as not being a BMP or PNG.
    b.resize(in.gcount());
    return b;
}

// Reads four bytes, highest first, as PNG stores its numbers; the caller must have checked that
// they exist. Without the cast, a byte of 0x80 or more could be sign-extended and spoil the bits
// above it.
unsigned long big(const std::string &b, size_t at)
{
    unsigned long v = 0;
    for (int i = 0; i < 4; i++)
        v = v << 8 | (unsigned char)b[at + i];
    return v;
}

struct BMP_HEADER {
    unsigned long offset; // of the pixels
    long w, h;            // h < 0: rows run top down
    int bits;
    unsigned long compression;
    unsigned long masks[4]; // red, green, blue, alpha
    int colours;
    unsigned long palette_at;
    int entry_bytes; // of a palette colour: 3 in OS/2's first kind
};

std::string unsupported(const std::string &kind)
{
    return "a BMP " + kind + ", a kind the builder does not read: save it as PNG";
}

// Fills h and returns an empty string, or returns what is wrong and leaves h partly filled. The
// checks come in the order in which the fields become readable, so the sequence matters: 18 bytes
// for the header's size, then the whole header, then the masks, then the palette.
std::string read_bmp_header(const std::string &b, BMP_HEADER *h)
{
    if (b.size() < 18 || b.compare(0, 2, "BM") != 0)
        return "not a BMP file: it does not begin with BM";
    h->offset = little(b, 10, 4);
    unsigned long size = little(b, 14, 4);
    // The 12-byte header is OS/2's first: 16-bit sizes, no compression field and palette colours
    // of three bytes.
    bool core = size == 12;
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 &&
        size != 124)
        return unsupported("with a header of " + std::to_string(size) + " bytes");
    if (b.size() < 14 + size)
        return "damaged: it ends inside its header";
    h->w = core ? (long)little(b, 18, 2) : (long)(int32_t)little(b, 18, 4);
    h->h = core ? (long)little(b, 20, 2) : (long)(int32_t)little(b, 22, 4);
    h->bits = (int)little(b, core ? 24 : 28, 2);
    h->compression = core ? (unsigned long)BI_RGB : little(b, 30, 4);
    h->entry_bytes = core ? 3 : 4;
    // INT32_MIN is refused because it has no positive counterpart in 32 bits, and the height is
    // later taken without its sign.
    if (h->w <= 0 || h->h == 0 || h->h == INT32_MIN)
        return "damaged: its header gives a size of " + std::to_string(h->w) + "x" +
               std::to_string(h->h);
    // In a 64-byte OS/2 header, 3 and 4 mean other things than in Windows ones, so this must come
    // before they are taken for masks or JPEG.
    if (size == 64 && (h->compression == 3 || h->compression == 4))
        return unsupported("in OS/2's Huffman or 24-bit run-length compression");
    if (h->compression == BI_JPEG)
        return unsupported("holding a JPEG picture");
    if (h->compression == BI_PNG)
        return unsupported("holding a PNG picture");
    if (h->compression > BI_ALPHABITFIELDS)
        return unsupported("of compression " + std::to_string(h->compression));
    if (h->bits != 1 && h->bits != 4 && h->bits != 8 && h->bits != 16 && h->bits != 24 &&
        h->bits != 32)
        return unsupported("of " + std::to_string(h->bits) + " bits a pixel");
    bool fields = h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS;
    if ((h->compression == BI_RLE8 && h->bits != 8) ||
        (h->compression == BI_RLE4 && h->bits != 4) || (fields && h->bits != 16 && h->bits != 32))
        return "damaged: its compression does not fit " + std::to_string(h->bits) + " bits a pixel";

    h->masks[3] = 0;
    // Layouts for files that bring no masks: five bits a colour in 16-bit pixels, eight bits a
    // colour otherwise.
    if (h->bits == 16) {
        h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
    } else {
        h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF;
    }
    // The masks follow the first Windows header, and sit at the same place
    // inside the newer ones; V3 and later give alpha one even uncompressed.
    unsigned long after = 14 + size;
    bool alpha_mask = h->compression == BI_ALPHABITFIELDS || (size >= 56 && h->bits == 32);
    // Only a 40-byte header has its masks outside, which pushes the palette back by three or four
    // fields of four bytes.
    if (fields && size == 40)
        after += h->compression == BI_ALPHABITFIELDS ? 16 : 12;
    if (b.size() < after)
        return "damaged: it ends inside its colour masks";
    if (fields)
        for (int m = 0; m < 3; m++)
            h->masks[m] = little(b, 54 + 4 * m, 4);
    // Alpha follows the three colour masks: 54 + 3 * 4 = 66.
    if (alpha_mask)
        h->masks[3] = little(b, 66, 4);

    h->colours = 0;
    h->palette_at = after;
    if (h->bits <= 8) {
        unsigned long used = core ? 0 : little(b, 46, 4);
        // Zero means a full palette, and a count beyond what the depth can name is cut to that: at
        // 4 bits both 0 and 300 give 16. This also keeps colours within the 256 entries of a
        // PALETTE.
        h->colours = used == 0 || used > (1ul << h->bits) ? 1 << h->bits : (int)used;
        if (b.size() < after + (unsigned long)h->colours * h->entry_bytes)
            return "damaged: it ends inside its palette";
    }
    return "";
}

// A mask as a shift and a number of bits.
struct CHANNEL {
    int shift, bits;
};

// Finds the lowest set bit and the length of the run above it: 0x03E0 gives shift 5 and 5 bits. An
// empty mask is valid and gives 0 bits; a mask with a hole, such as 0x0505, returns false.
bool channel_of(unsigned long mask, CHANNEL *c)
{
    c->shift = c->bits = 0;
    if (!mask)
        return true;
    while (!(mask >> c->shift & 1))
        c->shift++;
    while (c->shift + c->bits < 32 && (mask >> (c->shift + c->bits) & 1))
        c->bits++;
    return (mask >> c->shift) == (1ul << c->bits) - 1;
}

int channel_value(unsigned long pixel, CHANNEL c, int absent)
{
    if (!c.bits)
        return absent;
    unsigned long max = (1ul << c.bits) - 1;
    // Scales to 0..255 and rounds to nearest, so a full channel reaches 255: of 5 bits, 31 gives
    // 255 and 16 gives (4080 + 15) / 31 = 132.
    return (int)(((pixel >> c.shift & max) * 255 + max / 2) / max);
}

// The pixels of a palette picture, by row from the bottom as BMP counts them.
struct INDEXED {
    BITMAP *out;
    long h;
    int colours;
    bool past_palette;

    void put(long x, long row, int colour)
    {
        if (x >= out->w || row >= out->h)
            return;
        // A colour past the palette is only noted here; decode_indexed turns the note into an
        // error once all the pixels are in.
        if (colour >= colours)
            past_palette = true;
        out->line[h > 0 ? out->h - 1 - row : row][x] = colour;
    }
};

// Works through byte pairs: a count above 0 repeats a value, while a count of 0 makes the second
// byte an end of row (0), end of picture (1), move (2) or number of literal pixels that follow.
// Only an end of row or a move changes row, so a full row still needs its end mark. Pixels passed
// over keep the 0 that decode_indexed cleared them to.
std::string decode_run_lengths(const std::string &b, const BMP_HEADER &hd, INDEXED *px)
{
    size_t at = hd.offset;
    long x = 0, row = 0;
    long rows = std::labs(hd.h);
    // At 4 bits a byte holds two pixels, the high half first, counted from the start of the run
    // and not from x: the pair 5, 0x12 paints 1 2 1 2 1.
    auto nibble = [&](int value, long i) {
        return hd.bits == 8 ? value : i & 1 ? value & 15 : value >> 4;
    };
    while (row < rows) {
        if (at + 2 > b.size())
            return "damaged: its run-length pixels end before the picture does";
        int count = (unsigned char)b[at], value = (unsigned char)b[at + 1];
        at += 2;
        if (count > 0) {
            for (long i = 0; i < count && x + i < hd.w; i++)
                px->put(x + i, row, nibble(value, i));
            // Stopping x at the edge leaves the rest of an overlong row with nothing to paint
            // until the row ends.
            x = std::min(x + count, hd.w);
        } else if (value == 0) {
            x = 0;
            row++;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > b.size())
                return "damaged: its run-length pixels end inside a move";
            x = std::min(x + (unsigned char)b[at], hd.w);
            row += (unsigned char)b[at + 1];
            at += 2;
        } else {
            size_t bytes = hd.bits == 8 ? value : (value + 1) / 2;
            if (at + bytes > b.size())
                return "damaged: its run-length pixels end inside a row";
            for (long i = 0; i < value && x + i < hd.w; i++)
                px->put(x + i, row, nibble((unsigned char)b[at + (hd.bits == 8 ? i : i / 2)], i));
            x = std::min(x + value, hd.w);
            // Literal pixels are padded to an even number of bytes: five of them at 4 bits take 3
            // bytes and a pad, at 8 bits 5 and a pad. Without the pad the next pair would be read
            // one byte off.
            at += bytes + (bytes & 1);
        }
    }
    return "";
}

// Reads without length checks of its own, so load_bmp_picture must have compared the file's size
// with stride times rows.
void decode_indexed_rows(const std::string &b, const BMP_HEADER &hd, size_t stride, INDEXED *px)
{
    for (long row = 0; row < std::labs(hd.h); row++) {
        const unsigned char *p = (const unsigned char *)b.data() + hd.offset + row * stride;
        for (long x = 0; x < hd.w; x++) {
            long bit = x * hd.bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 gives shift 4 and x =
            // 1 shift 0. The depths 1, 4 and 8 all divide 8, so no pixel crosses a byte.
            int shift = 8 - hd.bits - bit % 8;
            px->put(x, row, p[bit / 8] >> shift & ((1 << hd.bits) - 1));
        }
    }
}

BITMAP *decode_indexed(const std::string &b, const BMP_HEADER &hd, size_t stride, PALETTE pal,
                       std::string *problem)
{
    for (int c = 0; c < PAL_SIZE; c++) {
        pal[c].r = pal[c].g = pal[c].b = pal[c].filler = 0;
        if (c < hd.colours) {
            size_t at = hd.palette_at + (size_t)c * hd.entry_bytes;
            // The file stores blue, green, red in 0..255, and the palette wants 0..63.
            pal[c].b = (unsigned char)b[at] >> 2;
            pal[c].g = (unsigned char)b[at + 1] >> 2;
            pal[c].r = (unsigned char)b[at + 2] >> 2;
        }
    }
    BITMAP *out = create_bitmap_ex(8, (int)hd.w, (int)std::labs(hd.h));
    if (!out) {
        *problem = "out of memory";
        return nullptr;
    }
    clear_bitmap(out);
    INDEXED px = {out, hd.h, hd.colours, false};
    if (hd.compression == BI_RLE8 || hd.compression == BI_RLE4)
        *problem = decode_run_lengths(b, hd, &px);
    else
        decode_indexed_rows(b, hd, stride, &px);
    // Plain rows never set problem, so this relies on load_bmp_picture having emptied it with the
    // header's result.
    if (problem->empty() && px.past_palette)
        *problem =
            "damaged: a pixel names a colour past its palette of " + std::to_string(hd.colours);
    if (!problem->empty()) {
        destroy_bitmap(out);
        return nullptr;
    }
    return out;
}

BITMAP *decode_true_colour(const std::string &b, const BMP_HEADER &hd, size_t stride, bool *alpha,
                           std::string *problem)
{
    CHANNEL c[4] = {};
    // 24-bit pixels are read as plain bytes and skip the masks, which leaves c[3].bits at 0 and
    // thus alpha false for them.
    for (int m = 0; m < 4; m++)
        if (hd.bits != 24 && !channel_of(hd.masks[m], &c[m])) {
            *problem = "damaged: its colour masks are not runs of bits";
            return nullptr;
        }
    BITMAP *out = create_bitmap_ex(32, (int)hd.w, (int)std::labs(hd.h));
    if (!out) {
        *problem = "out of memory";
        return nullptr;
    }
    // Tools that keep no alpha often leave its byte 0: all see-through is
    // taken for none.
    bool any_alpha = false;
    // The first pass only looks for an alpha other than 0; the second writes the pixels, since
    // what to do with alpha is known only after all of them have been seen.
    for (int pass = 0; pass < 2; pass++)
        for (long row = 0; row < out->h; row++) {
            const std::string::size_type at = hd.offset + row * stride;
            int y = hd.h > 0 ? out->h - 1 - (int)row : (int)row;
            for (long x = 0; x < hd.w; x++) {
                int r, g, bl, a = 255;
                if (hd.bits == 24) {
                    bl = (unsigned char)b[at + 3 * x];
                    g = (unsigned char)b[at + 3 * x + 1];
                    r = (unsigned char)b[at + 3 * x + 2];
                } else {
                    unsigned long p = little(b, at + x * (hd.bits / 8), hd.bits / 8);
                    r = channel_value(p, c[0], 0);
                    g = channel_value(p, c[1], 0);
                    bl = channel_value(p, c[2], 0);
                    // Without an alpha mask each pixel counts as opaque, whereas a missing colour
                    // counts as 0.
                    a = channel_value(p, c[3], 255);
                }
                if (pass == 0)
                    any_alpha |= a != 0;
                else
                    ((uint32_t *)out->line[y])[x] = makeacol32(r, g, bl, any_alpha ? a : 255);
            }
        }
    *alpha = any_alpha && c[3].bits;
    return out;
}

} // namespace

std::string picture_file_size(const std::string &path, bool png, int *w, int *h)
{
    // These few bytes suffice: a PNG's size ends at byte 24, and HEADER_BYTES covers the largest
    // header with its palette, so the palette check works on this short read too.
    std::string b = file_start(path, png ? 24 : HEADER_BYTES);
    if (png) {
        if (b.size() < 24 || b.compare(0, 8, PNG_SIGNATURE) != 0 || b.compare(12, 4, "IHDR") != 0)
            return "not a PNG file: it does not begin with the PNG signature and IHDR";
        // The signature takes 8 bytes, the chunk's length 4 and its name 4, so the width is at 16
        // and the height at 20.
        unsigned long pw = big(b, 16), ph = big(b, 20);
        if (pw == 0 || ph == 0 || pw > INT32_MAX || ph > INT32_MAX)
            return "damaged: its header gives a size of " + std::to_string(pw) + "x" +
                   std::to_string(ph);
        *w = (int)pw;
        *h = (int)ph;
        return "";
    }
    BMP_HEADER hd;
    std::string problem = read_bmp_header(b, &hd);
    if (problem.empty()) {
        *w = (int)hd.w;
        *h = (int)std::labs(hd.h);
    }
    return problem;
}

BITMAP *load_bmp_picture(const std::string &path, PALETTE pal, bool *alpha, std::string *problem)
{
    *alpha = false;
    // A longer file is cut off at the limit; if its rows reach past that, the size check below
    // refuses it.
    std::string b = file_start(path, MAX_FILE_BYTES);
    BMP_HEADER hd;
    if (!(*problem = read_bmp_header(b, &hd)).empty())
        return nullptr;
    // Counts pixels against the same limit, before a bitmap is made: 5000x4000 is 20 million and
    // more than the 16777216 allowed.
    if (hd.w * std::labs(hd.h) > MAX_FILE_BYTES) {
        *problem = "a " + std::to_string(hd.w) + "x" + std::to_string(std::labs(hd.h)) +
                   " picture, too large to read";
        return nullptr;
    }
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // gives 16 bytes.
    size_t stride = ((size_t)hd.w * hd.bits + 31) / 32 * 4;
    bool rle = hd.compression == BI_RLE8 || hd.compression == BI_RLE4;
    // Run-length rows have no fixed size, so only the first pair is asked for here and the decoder
    // checks the rest as it goes.
    size_t need = rle ? hd.offset + 2 : hd.offset + stride * (size_t)std::labs(hd.h);
    if (b.size() < need) {
        *problem = "damaged: it holds " + std::to_string(b.size()) +
                   " bytes, its header speaks of " + std::to_string(need);
        return nullptr;
    }
    if (hd.bits <= 8)
        return decode_indexed(b, hd, stride, pal, problem);
    return decode_true_colour(b, hd, stride, alpha, problem);
}
