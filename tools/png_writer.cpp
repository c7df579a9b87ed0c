// PNG: signature, IHDR, for paletted pictures PLTE and optional tRNS, one
// IDAT with a zlib stream of stored blocks, IEND.
#include "png_writer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Builds a complete PNG byte stream in memory and writes it out in one go. Both save functions
// begin with the signature and header, collect the rows as raw bytes, and let finish_png wrap
// those rows and close the stream. Chunks are appended in file order, so a palette has to go in
// between the start and the finish.
typedef std::vector<unsigned char> BYTES;

uint32_t crc32_of(const unsigned char *data, size_t size)
{
    // Filled on the first call. Entry 0 is 0 even in a finished table, so entry 1 is the one
    // tested.
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < size; i++)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32_of(const BYTES &data)
{
    // Reducing at each step keeps both sums below 65521, so they fit the two 16-bit halves. Empty
    // data gives 1.
    uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_u32(BYTES *out, uint32_t v)
{
    out->push_back((unsigned char)(v >> 24));
    out->push_back((unsigned char)(v >> 16));
    out->push_back((unsigned char)(v >> 8));
    out->push_back((unsigned char)v);
}

void put_chunk(BYTES *out, const char *type, const BYTES &body)
{
    // The length counts the body alone, while the checksum covers type and body.
    put_u32(out, (uint32_t)body.size());
    BYTES typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out->insert(out->end(), typed.begin(), typed.end());
    put_u32(out, crc32_of(typed.data(), typed.size()));
}

BYTES zlib_stored(const BYTES &raw)
{
    BYTES z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 and 4465, the
    // second flagged as last. Testing at the end gives empty input its one final block too.
    do {
        size_t n = raw.size() - pos;
        if (n > 65535)
            n = 65535;
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back((unsigned char)(n & 0xff));
        z.push_back((unsigned char)(n >> 8));
        // Deflate wants the length again with its bits inverted: 5 is stored as 05 00 fa ff.
        z.push_back((unsigned char)(~n & 0xff));
        z.push_back((unsigned char)((~n >> 8) & 0xff));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    put_u32(&z, adler32_of(raw));
    return z;
}

BYTES start_png(int w, int h, unsigned char colour_type)
{
    BYTES png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    BYTES header;
    put_u32(&header, (uint32_t)w);
    put_u32(&header, (uint32_t)h);
    header.insert(header.end(), {8, colour_type, 0, 0, 0}); // 8 bits a sample, no interlace
    put_chunk(&png, "IHDR", header);
    return png;
}

// raw: each row behind its filter byte.
int finish_png(const char *path, BYTES *png, const BYTES &raw)
{
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", BYTES{});

    FILE *file = std::fopen(path, "wb");
    if (!file)
        return 1;
    size_t written = std::fwrite(png->data(), 1, png->size(), file);
    int closed = std::fclose(file);
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
    return written == png->size() && closed == 0 ? 0 : 1;
}

} // namespace

int save_png(const char *path, BITMAP *picture, const PALETTE pal, bool zero_transparent)
{
    BYTES png = start_png(picture->w, picture->h, 3);

    BYTES colors;
    // Allegro's components run from 0 to 63; multiplying before dividing maps 63 to 255 and 32 to
    // 129.
    for (int c = 0; c < PAL_SIZE; c++)
        for (int component : {pal[c].r, pal[c].g, pal[c].b})
            colors.push_back((unsigned char)(component * 255 / 63));
    // PLTE must precede tRNS, and both must precede IDAT. The single tRNS byte covers colour 0;
    // colours without an entry are opaque.
    put_chunk(&png, "PLTE", colors);
    if (zero_transparent)
        put_chunk(&png, "tRNS", BYTES{0});

    BYTES raw;
    for (int y = 0; y < picture->h; y++) {
        raw.push_back(0); // no filter
        for (int x = 0; x < picture->w; x++)
            raw.push_back((unsigned char)getpixel(picture, x, y));
    }
    return finish_png(path, &png, raw);
}

int save_png_rgb(const char *path, int w, int h, const uint32_t *pixels)
{
    BYTES png = start_png(w, h, 2);
    BYTES raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0); // no filter
        for (int x = 0; x < w; x++) {
            uint32_t p = pixels[y * w + x];
            raw.insert(raw.end(),
                       {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
        }
    }
    return finish_png(path, &png, raw);
}
