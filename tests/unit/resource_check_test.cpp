#include "shell/resource_check.h"

#include <allegro.h>

#include <cctype>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "datafile_fixture.h"
#include "shell/resources.h"

namespace {

typedef std::vector<FIXTURE_ENTRY> ENTRIES;

class ResourceCheck : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char dir[] = "/tmp/krel-check-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        temp_dir = dir;
        path = temp_dir + "/fixture.dat";
    }

    void TearDown() override
    {
        unlink(path.c_str());
        rmdir(temp_dir.c_str());
    }

    // The check's verdict: "" when the file passes, else its reason.
    std::string verdict()
    {
        std::string reason;
        int result = check_datafile(path.c_str(), &reason);
        EXPECT_EQ(result == 0, reason.empty()) << reason;
        return result == 0 ? "" : reason;
    }

    std::string temp_dir;
    std::string path;
};

// A file that passes must load whole, with the game's types where it reads.
void expect_loads(const std::string &path, int entries)
{
    DATAFILE *data = load_datafile(path.c_str());
    ASSERT_NE(nullptr, data);
    int count = 0;
    while (data[count].type != DAT_END)
        count++;
    EXPECT_EQ(entries, count);
    for (int i = 0; i < GAME_DATA_COUNT && i < count; i++) {
        if (expected_type(i)) {
            EXPECT_EQ(expected_type(i), data[i].type) << "entry " << i;
        }
    }
    unload_datafile(data);
}

struct LAYOUT_CASE {
    const char *name;
    std::function<void(ENTRIES *)> change;
    const char *reason; // "" when the file must pass and load
};

const LAYOUT_CASE layout_cases[] = {
    {"krel's own layout", [](ENTRIES *) {}, ""},
    {"packed entries", [](ENTRIES *e) { (*e)[2].packed = (*e)[11].packed = (*e)[26].packed = true; },
     ""},
    {"named entries", [](ENTRIES *e) { (*e)[0].properties = (*e)[8].properties = 3; }, ""},
    {"entry 1 a mono font", [](ENTRIES *e) { (*e)[1] = {DAT_FONT, font_payload(1)}; }, ""},
    {"entry 1 a colour font", [](ENTRIES *e) { (*e)[1] = {DAT_FONT, font_payload(8)}; }, ""},
    {"entry 1 a second palette", [](ENTRIES *e) { (*e)[1] = {DAT_PALETTE, palette_payload()}; }, ""},
    {"entry 1 a nested datafile",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FILE, nested_payload({{DAT_BITMAP, bitmap_payload(16, 2, 2)},
                                              {DAT_MIDI, midi_payload()}})};
     },
     ""},
    {"entry 1 of a type unknown to the library",
     [](ENTRIES *e) { (*e)[1] = {DAT_ID('X', 'Y', 'Z', 'W'), {1, 2, 3}}; }, ""},
    {"more than 27 entries",
     [](ENTRIES *e) {
         e->push_back({DAT_BITMAP, bitmap_payload(-32, 3, 2)});
         e->push_back({DAT_SAMPLE, sample_payload(-16, 22050, 5)});
         e->push_back({DAT_C_SPRITE, bitmap_payload(8, 4, 4)});
     },
     ""},
    {"too few entries", [](ENTRIES *e) { e->pop_back(); },
     "file holds 26 entries, expected at least 27"},
    {"bitmap where a run-length sprite belongs",
     [](ENTRIES *e) { (*e)[11] = {DAT_BITMAP, bitmap_payload(8, 4, 4)}; },
     "entry 11 is a bitmap, expected a run-length sprite"},
    {"run-length sprite where a bitmap belongs",
     [](ENTRIES *e) { (*e)[25] = {DAT_RLE_SPRITE, rle_payload(4, 4)}; },
     "entry 25 is a run-length sprite, expected a bitmap"},
    {"raw data where the palette belongs", [](ENTRIES *e) { (*e)[2].type = DAT_DATA; },
     "entry 2 is binary data, expected a palette"},
    {"palette where a sample belongs", [](ENTRIES *e) { (*e)[0] = {DAT_PALETTE, palette_payload()}; },
     "entry 0 is a palette, expected a sample"},
    {"32-bit picture the game would draw",
     [](ENTRIES *e) { (*e)[6] = {DAT_BITMAP, bitmap_payload(32, 4, 4)}; },
     "entry 6 is a bitmap of colour depth 32, expected 8"},
    {"sample that never plays", [](ENTRIES *e) { (*e)[5] = {DAT_SAMPLE, sample_payload(8, 0, 10)}; },
     "entry 5 is a sample of frequency 0 and length 10, which plays nothing"},
    {"palette colour out of range", [](ENTRIES *e) { (*e)[2].payload[7 * 4 + 1] = 64; },
     "entry 2's colour 7 has a component above 63"},
};

std::string case_name(const ::testing::TestParamInfo<LAYOUT_CASE> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

class ResourceLayout : public ResourceCheck,
                       public ::testing::WithParamInterface<LAYOUT_CASE> {};

TEST_P(ResourceLayout, PassesExactlyWhatTheGameCanRead)
{
    ENTRIES entries = krel_entries();
    GetParam().change(&entries);
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_fixture(path, entries, packed_file));
        EXPECT_EQ(GetParam().reason, verdict()) << (packed_file ? "packed file" : "plain file");
        if (!*GetParam().reason)
            expect_loads(path, (int)entries.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceLayout, ::testing::ValuesIn(layout_cases),
                         case_name);

// Damage that load_datafile does not notice, or crashes on.
const LAYOUT_CASE damage_cases[] = {
    {"run-length data shorter than its header says",
     [](ENTRIES *e) { (*e)[11].payload[9] += 1; },
     "entry 11's run-length data decodes to 33 bytes, its header says 34"},
    {"run-length line wider than the sprite",
     [](ENTRIES *e) { (*e)[12].payload[10 + 9 + 1] = 0xF0; }, // the gap after the first run
     "entry 12's line 0 runs past its width of 17"},
    {"run-length line that ends early",
     [](ENTRIES *e) { (*e)[12].payload[10 + 9 + 1] = 0xFE; },
     "entry 12's line 0 holds 11 pixels, not 17"},
    {"bitmap whose pixels are short",
     [](ENTRIES *e) { (*e)[3].payload.resize((*e)[3].payload.size() - 2); },
     "entry 3 holds 10 bytes for a 6x2 8-bit picture, which needs 12"},
    {"bitmap with bytes to spare", [](ENTRIES *e) { (*e)[4].payload.push_back(0); },
     "entry 4 holds 10 bytes for a 3x3 8-bit picture, which needs 9"},
    {"zero-sized bitmap", [](ENTRIES *e) { (*e)[13].payload = bitmap_payload(8, 0, 5); },
     "entry 13 is a 0x5 picture, outside 1x1 to 4096x4096"},
    {"chunk that claims more than the file holds",
     [](ENTRIES *e) { e->back().forged_size = (long)e->back().payload.size() + 100; },
     "file ends inside entry 30"},
    {"chunk of a forged huge size", [](ENTRIES *e) { (*e)[9].forged_size = 0x7FFFFFF0; },
     "entry 9 claims 2147483632 bytes"},
    {"end marker as a type", [](ENTRIES *e) { (*e)[30].type = DAT_END; },
     "entry 30 has the end marker (-1) as its type"},
    {"sample of 12 bits", [](ENTRIES *e) { (*e)[10] = {DAT_SAMPLE, sample_payload(12, 8000, 4)}; },
     "entry 10 is a sample of 12 bits, expected 8 or 16"},
    {"font mixing mono and colour ranges",
     [](ENTRIES *e) {
         BYTES font = font_payload(1);
         font[3] = 2; // two ranges: the mono one, then a colour one
         BYTES colour = font_payload(8);
         font.insert(font.end(), colour.begin() + 4, colour.end());
         (*e)[1] = {DAT_FONT, font};
     },
     "entry 1 is a font that mixes mono and colour ranges"},
    {"nested entry past the end of its datafile",
     [](ENTRIES *e) {
         FIXTURE_ENTRY inner = {DAT_DATA, {1, 2, 3, 4}};
         inner.forged_size = 40;
         (*e)[1] = {DAT_FILE, nested_payload({inner})};
     },
     "entry 1/0 runs past the end of entry 1"},
    {"packed chunk copying what the unpacker leaves unset",
     [](ENTRIES *e) {
         (*e)[27] = {DAT_DATA, {0x00, 0xEE, 0xF0}}; // one copy from window slot 4078
         (*e)[27].forged_size = -3;
     },
     "entry 27's packed data copies bytes that Allegro's unpacker leaves unset"},
    {"datafiles nested too deep",
     [](ENTRIES *e) {
         FIXTURE_ENTRY nest = {DAT_DATA, {}};
         for (int depth = 0; depth < 9; depth++)
             nest = {DAT_FILE, nested_payload({nest})};
         (*e)[1] = nest;
     },
     "entry 1/0/0/0/0/0/0/0/0 nests datafiles more than 8 deep"},
};

class ResourceDamage : public ResourceCheck,
                       public ::testing::WithParamInterface<LAYOUT_CASE> {};

TEST_P(ResourceDamage, IsRefusedWithItsPlace)
{
    ENTRIES entries = krel_entries();
    for (int i = 27; i < 31; i++)
        entries.push_back({DAT_DATA, {9, 9}});
    GetParam().change(&entries);
    ASSERT_EQ(0, write_fixture(path, entries, false));
    EXPECT_EQ(GetParam().reason, verdict());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceDamage, ::testing::ValuesIn(damage_cases),
                         case_name);

TEST_F(ResourceCheck, RefusesWhatIsNoKrelDatafile)
{
    const struct {
        const char *name;
        BYTES bytes;
        const char *reason;
    } cases[] = {
        {"empty", {}, "not a packfile: it starts with neither \"slh!\" nor \"slh.\""},
        {"text", {'k', 'r', 'e', 'l', '\n'},
         "not a packfile: it starts with neither \"slh!\" nor \"slh.\""},
        {"packfile of other data", {'s', 'l', 'h', '.', 'R', 'I', 'F', 'F', 0, 0},
         "not a datafile: its packfile does not hold \"ALL.\""},
        {"old-format datafile", {'s', 'l', 'h', '.', 'a', 'l', 'l', '.', 0, 1},
         "an old-format datafile (Allegro 2), which is not accepted"},
        {"header only", {'s', 'l', 'h', '.', 'A', 'L'}, "file ends inside the header"},
        {"packed file copying what the unpacker leaves unset", {'s', 'l', 'h', '!', 0x00, 0xEE, 0xF0},
         "the header's packed data copies bytes that Allegro's unpacker leaves unset"},
    };
    for (const auto &c : cases) {
        write_file(path, c.bytes);
        EXPECT_EQ(c.reason, verdict()) << c.name;
    }

    ASSERT_EQ(0, write_fixture(path, krel_entries(), false));
    BYTES longer = read_file(path);
    longer.push_back(0);
    write_file(path, longer);
    EXPECT_EQ("file goes on after its last entry", verdict());

    unlink(path.c_str());
    EXPECT_EQ("cannot open " + path + ": No such file or directory", verdict());
}

// Cut at every length: the plain file names the entry it ends in, and
// neither form ever reaches the library.
TEST_F(ResourceCheck, RefusesTheFileCutAnywhere)
{
    ENTRIES entries = krel_entries();
    entries[7].properties = 2;
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_fixture(path, entries, packed_file));
        const BYTES whole = read_file(path);
        ASSERT_GT(whole.size(), 500u);
        for (size_t length = 0; length < whole.size(); length++) {
            write_file(path, BYTES(whole.begin(), whole.begin() + length));
            std::string reason = verdict();
            ASSERT_NE("", reason) << "cut at " << length;
            if (packed_file)
                continue;
            if (length < 12) {
                ASSERT_EQ(length < 4 ? "not a packfile: it starts with neither \"slh!\" nor \"slh.\""
                                     : "file ends inside the header",
                          reason);
                continue;
            }
            int inside = 0;
            while (inside + 1 < (int)entries.size() &&
                   entry_offset(entries, inside + 1) <= (long)length)
                inside++;
            ASSERT_EQ("file ends inside entry " + std::to_string(inside), reason)
                << "cut at " << length;
        }
    }
}

// Any one byte changed, in a plain or a packed file: either the check
// refuses the file or the library loads it whole; a crash here is a hole.
TEST_F(ResourceCheck, EveryOneByteDamageIsRefusedOrLoads)
{
    ENTRIES entries = krel_entries();
    entries[1] = {DAT_FONT, font_payload(1)};
    entries[11].packed = true;
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_fixture(path, entries, packed_file));
        const BYTES whole = read_file(path);
        int passed = 0;
        for (size_t at = 0; at < whole.size(); at++) {
            BYTES damaged = whole;
            damaged[at] ^= 0xA5;
            write_file(path, damaged);
            if (!verdict().empty())
                continue;
            passed++;
            DATAFILE *data = load_datafile(path.c_str());
            ASSERT_NE(nullptr, data) << "damage at " << at;
            unload_datafile(data);
        }
        // Changed pixels, samples and padding still pass; were none to pass,
        // the loads above would prove nothing.
        EXPECT_GT(passed, (int)whole.size() / 10) << (packed_file ? "packed file" : "plain file");
    }
}

TEST(BuiltResourceFile, PassesTheCheckAndLoads)
{
    struct stat st;
    if (stat(KREL_DATA_PATH, &st) != 0)
        GTEST_SKIP() << KREL_DATA_PATH << " is not built";
    std::string reason;
    EXPECT_EQ(0, check_datafile(KREL_DATA_PATH, &reason)) << reason;
    DATAFILE *data = load_datafile(KREL_DATA_PATH);
    ASSERT_NE(nullptr, data);
    for (int i = 0; i < GAME_DATA_COUNT; i++) {
        ASSERT_NE(DAT_END, data[i].type) << "entry " << i;
        if (expected_type(i)) {
            EXPECT_EQ(expected_type(i), data[i].type) << "entry " << i;
        }
    }
    unload_datafile(data);
}

} // namespace
