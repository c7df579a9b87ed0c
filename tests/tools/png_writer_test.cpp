// The PNG writer is checked by reading its files back with a small
// independent reader: chunk checksums (bitwise CRC-32), the zlib stream's
// stored blocks and Adler-32, and every pixel and palette entry.
#include "png_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::vector<unsigned char> BYTES;

struct PNG_CHUNK {
    std::string type;
    BYTES body;
};

// The register starts as all ones and is inverted at the end, so an empty input gives 0.
uint32_t bitwise_crc(const unsigned char *p, size_t n)
{
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // XORed in only when a 1 is shifted out.
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

uint32_t be32(const unsigned char *p)
{
    // The shifted bytes are widened first, since a top byte of 0x80 or more would not fit a signed
    // int at bit 24. 00 00 01 2d reads as 301.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

BYTES read_file(const std::string &path)
{
    BYTES bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened comes back empty and then fails the size check in read_chunks.
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back((unsigned char)c);
    std::fclose(f);
    return bytes;
}

// The chunks of a PNG file; a failed check ends the test.
void read_chunks(const BYTES &file, std::vector<PNG_CHUNK> *chunks)
{
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(file.size(), 8u);
    ASSERT_TRUE(std::equal(signature, signature + 8, file.begin()));
    size_t pos = 8;
    while (pos < file.size()) {
        // A chunk has 12 bytes besides its body: length, type and checksum, 4 each. This check
        // makes the length readable, and the next keeps the body and checksum inside the file.
        ASSERT_LE(pos + 12, file.size());
        uint32_t length = be32(&file[pos]);
        ASSERT_LE(pos + 12 + length, file.size());
        PNG_CHUNK chunk;
        chunk.type.assign((const char *)&file[pos + 4], 4);
        chunk.body.assign(file.begin() + pos + 8, file.begin() + pos + 8 + length);
        // The checksum covers the type and the body but not the length. A mismatch is recorded
        // without stopping the walk.
        EXPECT_EQ(bitwise_crc(&file[pos + 4], length + 4), be32(&file[pos + 8 + length]))
            << "checksum of " << chunk.type;
        chunks->push_back(chunk);
        pos += 12 + length;
    }
}

// Inflates a zlib stream made only of stored blocks.
void inflate_stored(const BYTES &z, BYTES *out)
{
    ASSERT_GE(z.size(), 6u);
    ASSERT_EQ(0, (z[0] * 256 + z[1]) % 31) << "zlib header check";
    ASSERT_EQ(8, z[0] & 15) << "deflate";
    size_t pos = 2;
    bool last = false;
    while (!last) {
        ASSERT_LE(pos + 5, z.size());
        // Bit 0 marks the final block and bits 1 and 2 give its kind. Stored data begins on a byte
        // boundary, so the next block head starts a whole byte.
        last = z[pos] & 1;
        ASSERT_EQ(0, (z[pos] >> 1) & 3) << "stored block";
        // The length is low byte first, followed by its complement: a length of 1 is stored as 01
        // 00 fe ff, and the two XOR to 0xffff.
        unsigned len = z[pos + 1] | z[pos + 2] << 8, nlen = z[pos + 3] | z[pos + 4] << 8;
        ASSERT_EQ(0xffffu, len ^ nlen);
        ASSERT_LE(pos + 5 + len, z.size());
        out->insert(out->end(), z.begin() + pos + 5, z.begin() + pos + 5 + len);
        pos += 5 + len;
    }
    ASSERT_EQ(pos + 4, z.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : *out) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ((b << 16 | a), be32(&z[pos])) << "Adler-32";
}

TEST(PngWriter, PixelsAndPaletteReadBack)
{
    // Odd sizes, and one large enough to need several stored blocks.
    const struct {
        int w, h;
        bool transparent;
    } cases[] = {{1, 1, false}, {3, 2, true}, {301, 250, false}};
    PALETTE pal;
    // Red rises while green falls, so entry 63 is (63, 0, 63) and the checks below can tell
    // swapped red and green or unscaled values.
    for (int c = 0; c < PAL_SIZE; c++)
        pal[c] = RGB{(unsigned char)(c % 64), (unsigned char)(63 - c % 64), 63, 0};

    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        BITMAP *b = create_bitmap_ex(8, c.w, c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                putpixel(b, x, y, (x * 7 + y * 13) & 255);
        std::string path = std::string(::testing::TempDir()) + "picture.png";
        ASSERT_EQ(0, save_png(path.c_str(), b, pal, c.transparent));

        std::vector<PNG_CHUNK> chunks;
        read_chunks(read_file(path), &chunks);
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ("IHDR", chunks.front().type);
        EXPECT_EQ("IEND", chunks.back().type);
        EXPECT_TRUE(chunks.back().body.empty());

        const BYTES &header = chunks[0].body;
        ASSERT_EQ(13u, header.size());
        EXPECT_EQ((uint32_t)c.w, be32(&header[0]));
        EXPECT_EQ((uint32_t)c.h, be32(&header[4]));
        EXPECT_EQ(8, header[8]) << "bit depth";
        EXPECT_EQ(3, header[9]) << "paletted";

        BYTES colors, alpha, z;
        // IDAT bodies are joined in file order because one zlib stream may be split over several
        // chunks.
        for (const PNG_CHUNK &chunk : chunks) {
            if (chunk.type == "PLTE")
                colors = chunk.body;
            if (chunk.type == "tRNS")
                alpha = chunk.body;
            if (chunk.type == "IDAT")
                z.insert(z.end(), chunk.body.begin(), chunk.body.end());
        }
        ASSERT_EQ(768u, colors.size());
        EXPECT_EQ(255, colors[63 * 3]) << "6-bit 63 is full 8-bit red";
        EXPECT_EQ(0, colors[63 * 3 + 1]);
        // One alpha byte of 0 makes palette entry 0 transparent and leaves the later ones opaque.
        // With no tRNS chunk, alpha stays empty.
        EXPECT_EQ(c.transparent ? BYTES{0} : BYTES{}, alpha);

        BYTES raw;
        inflate_stored(z, &raw);
        // Each row has a filter byte before its pixels, so 301x250 gives 302 * 250 = 75500 bytes,
        // more than the 65535 that one stored block can hold.
        ASSERT_EQ((size_t)(c.w + 1) * c.h, raw.size());
        for (int y = 0; y < c.h; y++) {
            EXPECT_EQ(0, raw[y * (c.w + 1)]) << "filter of row " << y;
            for (int x = 0; x < c.w; x++)
                ASSERT_EQ(getpixel(b, x, y), raw[y * (c.w + 1) + 1 + x]) << x << "," << y;
        }
        destroy_bitmap(b);
    }
}

TEST(PngWriter, ReportsAPathItCannotCreate)
{
    BITMAP *b = create_bitmap_ex(8, 2, 2);
    PALETTE pal = {};
    EXPECT_NE(0, save_png("/nonexistent-dir/x.png", b, pal, false));
    destroy_bitmap(b);
}

} // namespace
