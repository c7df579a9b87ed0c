// What the writer stores must come back unchanged through Allegro's own
// loader, object by object, with its name.
#include "datafile_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string temp_path(const char *name)
{
    return std::string(::testing::TempDir()) + name;
}

// A fixture with one object of every kind the game uses, each with a
// pattern that a wrong byte order or a lost row would break.
struct OBJECT_SET {
    // The fixture owns these objects and frees them in its destructor. objects() hands out the
    // bare pointers, so its list is usable only while the fixture lives.
    BITMAP *bitmap;
    RLE_SPRITE *sprite;
    SAMPLE *wide, *narrow;
    PALETTE pal;
    const char *text = "credits\n";

    OBJECT_SET()
    {
        // The depth is given as 8 so that the fixture does not depend on the current colour depth.
        bitmap = create_bitmap_ex(8, 7, 3);
        // The 21 pixels all get different values, up to 6 * 37 + 2 * 11 = 244, so a swapped row or
        // column cannot go unnoticed.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 7; x++)
                putpixel(bitmap, x, y, (x * 37 + y * 11) & 255);
        BITMAP *holes = create_bitmap_ex(8, 9, 4);
        // Colour 0 is transparent in an 8-bit sprite. Row 0 becomes 0, 101, 102, 0, 104 and so on,
        // and each row shifts the gaps by one, so the RLE data mixes skips with solid runs.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 9; x++)
                putpixel(holes, x, y, (x + y) % 3 == 0 ? 0 : 100 + x);
        sprite = get_rle_sprite(holes);
        // The RLE sprite holds its own copy of the pixels, so the source bitmap can go.
        destroy_bitmap(holes);
        wide = create_sample(16, FALSE, 22050, 5);
        // Swapped bytes would show here: 0x0102 would come back as 0x0201. The five words fill
        // exactly the ten bytes of a five-sample 16-bit mono sample.
        const unsigned short words[] = {0x0102, 0x8000, 0xfffe, 0x7f00, 0x00ff};
        std::memcpy(wide->data, words, sizeof words);
        narrow = create_sample(8, FALSE, 11025, 4);
        const unsigned char bytes[] = {0, 128, 255, 17};
        std::memcpy(narrow->data, bytes, sizeof bytes);
        // Entry 200 becomes red 8, green 55, blue 50. Red and green repeat every 64 entries, and
        // blue tells the four blocks apart, so an entry stored in the wrong place is noticed.
        for (int c = 0; c < PAL_SIZE; c++)
            pal[c] = RGB{(unsigned char)(c & 63), (unsigned char)(63 - (c & 63)),
                         (unsigned char)(c >> 2), 0};
    }
    ~OBJECT_SET()
    {
        destroy_bitmap(bitmap);
        destroy_rle_sprite(sprite);
        destroy_sample(wide);
        destroy_sample(narrow);
    }
    std::vector<DATAFILE_OBJECT> objects() const
    {
        // The round-trip test reads the loaded objects by these positions, 0 to 5, so a change of
        // order here must be made there too. Only the raw data entry gives a size: its 8
        // characters without the terminating zero. The others pass 0.
        return {{DAT_BITMAP, "PICTURE", bitmap, 0},
                {DAT_DATA, "TEXT", text, (long)std::strlen(text)},
                {DAT_RLE_SPRITE, "SPRITE", sprite, 0},
                {DAT_SAMPLE, "WIDE", wide, 0},
                {DAT_SAMPLE, "NARROW", narrow, 0},
                {DAT_PALETTE, "COLOURS", pal, 0}};
    }
};

TEST(DatafileWriter, EveryKindComesBackThroughLoadDatafile)
{
    OBJECT_SET set;
    std::string path = temp_path("round_trip.dat");
    std::string reason;
    ASSERT_EQ(0, write_datafile(path.c_str(), set.objects(), &reason)) << reason;

    DATAFILE *data = load_datafile(path.c_str());
    ASSERT_NE(nullptr, data);
    std::vector<DATAFILE_OBJECT> objects = set.objects();
    for (size_t i = 0; i < objects.size(); i++) {
        EXPECT_EQ(objects[i].type, data[i].type) << i;
        EXPECT_STREQ(objects[i].name.c_str(), get_datafile_property(&data[i], DAT_NAME)) << i;
    }
    // Allegro ends a loaded datafile with a DAT_END entry, so finding it right after the last
    // object shows that nothing was added.
    EXPECT_EQ(DAT_END, data[objects.size()].type);

    BITMAP *b = (BITMAP *)data[0].dat;
    // The sizes are asserted before the pixels are compared, since a difference there would make
    // the loop report every pixel that falls outside.
    ASSERT_EQ(7, b->w);
    ASSERT_EQ(3, b->h);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(getpixel(set.bitmap, x, y), getpixel(b, x, y)) << x << "," << y;

    ASSERT_EQ((long)std::strlen(set.text), data[1].size);
    EXPECT_EQ(0, std::memcmp(set.text, data[1].dat, data[1].size));

    RLE_SPRITE *r = (RLE_SPRITE *)data[2].dat;
    // The size must match before memcmp uses it as the length for both buffers.
    ASSERT_EQ(set.sprite->size, r->size);
    EXPECT_EQ(set.sprite->w, r->w);
    EXPECT_EQ(set.sprite->h, r->h);
    EXPECT_EQ(0, std::memcmp(set.sprite->dat, r->dat, r->size));

    // Positions 3 and 4 are the 16-bit and the 8-bit sample in the list from objects().
    for (int i : {3, 4}) {
        SAMPLE *want = i == 3 ? set.wide : set.narrow, *got = (SAMPLE *)data[i].dat;
        EXPECT_EQ(want->bits, got->bits);
        EXPECT_EQ(want->freq, got->freq);
        EXPECT_EQ(0, got->stereo);
        ASSERT_EQ(want->len, got->len);
        // len counts samples, not bytes: 5 * 16 / 8 gives 10 bytes for the wide one and 4 * 8 / 8
        // gives 4 for the narrow one. Equal lengths are asserted first to keep the comparison
        // within both buffers.
        EXPECT_EQ(0, std::memcmp(want->data, got->data, want->len * want->bits / 8)) << i;
    }

    RGB *pal = (RGB *)data[5].dat;
    for (int c = 0; c < PAL_SIZE; c++) {
        EXPECT_EQ(set.pal[c].r, pal[c].r) << c;
        EXPECT_EQ(set.pal[c].g, pal[c].g) << c;
        EXPECT_EQ(set.pal[c].b, pal[c].b) << c;
    }
    // Frees everything that was loaded, so b, r and pal are invalid from here on. The originals
    // belong to the fixture.
    unload_datafile(data);
}

TEST(DatafileWriter, WritesAPackedFile)
{
    OBJECT_SET set;
    std::string path = temp_path("packed.dat");
    std::string reason;
    ASSERT_EQ(0, write_datafile(path.c_str(), set.objects(), &reason)) << reason;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    unsigned char magic[4] = {};
    ASSERT_EQ(4u, std::fread(magic, 1, 4, f));
    std::fclose(f);
    // Puts the bytes together with the most significant first, the order in which Allegro writes
    // the magic number, so the result does not depend on the host's byte order.
    unsigned long word = (unsigned long)magic[0] << 24 | magic[1] << 16 | magic[2] << 8 | magic[3];
    EXPECT_EQ((unsigned long)F_PACK_MAGIC, word);
}

TEST(DatafileWriter, RefusesWhatItCannotStore)
{
    BITMAP *deep = create_bitmap_ex(16, 2, 2);
    SAMPLE *stereo = create_sample(16, TRUE, 22050, 4);
    // Each case is written alone, so a refusal can only come from that one object. The font is
    // Allegro's own global one and is not freed here.
    struct CASE {
        const char *what;
        DATAFILE_OBJECT object;
    } cases[] = {
        {"16-bit bitmap", {DAT_BITMAP, "DEEP", deep, 0}},
        {"stereo sample", {DAT_SAMPLE, "STEREO", stereo, 0}},
        {"missing object", {DAT_BITMAP, "NOTHING", nullptr, 0}},
        {"unknown type", {DAT_FONT, "FONT", font, 0}},
    };
    for (const CASE &c : cases) {
        std::string path = temp_path("refused.dat");
        // All cases share one path. A file left by an earlier case or run would otherwise look
        // like one left by this case.
        std::remove(path.c_str());
        std::string reason;
        EXPECT_NE(0, write_datafile(path.c_str(), {c.object}, &reason)) << c.what;
        // The reason has to name the object, so that whoever builds a large file can tell which
        // entry was refused.
        EXPECT_NE(std::string::npos, reason.find(c.object.name)) << c.what << ": " << reason;
        EXPECT_EQ(nullptr, std::fopen(path.c_str(), "rb")) << c.what << " left a file";
    }
    destroy_bitmap(deep);
    destroy_sample(stereo);
}

TEST(DatafileWriter, ReportsAPathItCannotCreate)
{
    OBJECT_SET set;
    std::string reason;
    // The objects are the ones the round trip stores successfully, so the missing directory is
    // what makes this fail.
    EXPECT_NE(0, write_datafile("/nonexistent-dir/x.dat", set.objects(), &reason));
    EXPECT_NE(std::string::npos, reason.find("/nonexistent-dir/x.dat")) << reason;
}

} // namespace
