/*
 * Builds datafiles in memory, writes them to a temporary file and compares check_datafile's
 * verdict with the expected one. Each table of cases starts from a full valid set of entries,
 * which a row's function then alters in place. Where a row expects the file to pass, the test goes
 * on to load it with Allegro, so the check is held against what the library really does. Files
 * that a table expects to be refused are not loaded, since some of the damage would crash the
 * library. The later tests cut or change whole files byte by byte instead of using tables.
 */
#include "data/resource_check.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/resources.h"
#include "datafile_fixture.h"

namespace {

typedef std::vector<FIXTURE_ENTRY> ENTRIES;

// Gives each test its own directory and file path, as gtest builds a new fixture object for each
// test. A test may write to path and call verdict repeatedly; the loops rely on each write
// replacing the earlier content.
class ResourceCheck : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/krel-check-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        temp_dir = dir;
        path = temp_dir + "/fixture.dat";
    }

    void TearDown() override
    {
        // The file goes first because rmdir removes only an empty directory. If a test has already
        // removed the file, unlink merely returns an error, which is ignored.
        unlink(path.c_str());
        rmdir(temp_dir.c_str());
    }

    // The check's verdict: "" when the file passes, else its reason.
    std::string verdict()
    {
        std::string reason;
        int result = check_datafile(path.c_str(), &reason);
        // A pass must leave the reason empty and a refusal must fill it. Without this, a refusal
        // that gave no words would return "" and look like a pass to the caller.
        EXPECT_EQ(result == 0, reason.empty()) << reason;
        return result == 0 ? "" : reason;
    }

    std::string temp_dir;
    std::string path;
};

// Turns a payload built for the chunked format into the older format's form by dropping its
// leading 16-bit word. The input must hold at least two bytes, or the range is invalid.
BYTES after_word(const BYTES &b)
{
    return BYTES(b.begin() + 2, b.end());
}

// A file that passes must load whole, with the game's types where it reads.
void expect_loads(const std::string &path, int entries)
{
    DATAFILE *data = load_datafile(path.c_str());
    ASSERT_NE(nullptr, data);
    int count = 0;
    while (data[count].type != DAT_END)
        count++;
    EXPECT_EQ(entries, count);
    // Both bounds are needed: some cases append entries past GAME_DATA_COUNT, which are not
    // compared, and a file that loaded short must not be read beyond its end marker. An
    // expected_type of 0 leaves the type open, as for entry 1, which the cases fill with fonts,
    // palettes and nested datafiles.
    for (int i = 0; i < GAME_DATA_COUNT && i < count; i++) {
        if (expected_type(i)) {
            EXPECT_EQ(expected_type(i), data[i].type) << "entry " << i;
        }
    }
    unload_datafile(data);
}

// The text in reason must match the check's word for word, entry numbers included. A name must
// stay unique within its table even after case_name has replaced its punctuation.
struct LAYOUT_CASE {
    const char *name;
    std::function<void(ENTRIES *)> change;
    const char *reason; // "" when the file must pass and load
};

// Each row must hold for the plain and the packed file alike. What is refused depends on the
// place: a palette passes as entry 1 but not as entry 0, where a sample belongs.
const LAYOUT_CASE layout_cases[] = {
    {"krel's own layout", [](ENTRIES *) {}, ""},
    {"packed entries",
     [](ENTRIES *e) { (*e)[2].packed = (*e)[11].packed = (*e)[26].packed = true; }, ""},
    {"named entries", [](ENTRIES *e) { (*e)[0].properties = (*e)[8].properties = 3; }, ""},
    {"entry 1 a mono font",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, font_payload(1)};
     },
     ""},
    {"entry 1 a colour font",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, font_payload(8)};
     },
     ""},
    {"entry 1 a second palette",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_PALETTE, palette_payload()};
     },
     ""},
    {"entry 1 a nested datafile",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FILE, nested_payload({{DAT_BITMAP, bitmap_payload(16, 2, 2)},
                                              {DAT_MIDI, midi_payload()}})};
     },
     ""},
    {"entry 1 of a type unknown to the library",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_ID('X', 'Y', 'Z', 'W'), {1, 2, 3}};
     },
     ""},
    {"more than 27 entries",
     [](ENTRIES *e) {
         // These become entries 27 to 29, past those the game reads, so its limit on colour depth
         // does not apply: a 32-bit picture is refused as entry 6 but passes here. In Allegro's
         // format a negative depth marks an alpha channel, and a negative sample width marks
         // stereo.
         e->push_back({DAT_BITMAP, bitmap_payload(-32, 3, 2)});
         e->push_back({DAT_SAMPLE, sample_payload(-16, 22050, 5)});
         e->push_back({DAT_C_SPRITE, bitmap_payload(8, 4, 4)});
     },
     ""},
    {"entry 1 a fixed font of an older Allegro",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, fixed_font_payload(8)};
     },
     ""},
    {"entry 1 a proportional font of an older Allegro",
     [](ENTRIES *e) {
         // Packed, it must end in a byte the packer cannot copy.
         (*e)[1] = {DAT_FONT, proportional_font_payload(5), true};
         (*e)[1].payload.back() = 0xEE;
     },
     ""},
    {"entry 1 a palette with components above 63",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_PALETTE, palette_payload()};
         (*e)[1].payload[40] = 255;
     },
     ""},
    {"entry 1 a palette of 16 colours",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_PALETTE, palette_payload()};
         (*e)[1].payload.resize(64);
     },
     ""},
    {"spare bytes at the end of chunks",
     [](ENTRIES *e) {
         // Each listed chunk grows by three bytes its object does not need. The chunk's size grows
         // with it, so the next entry is still found in the right place.
         for (int i : {0, 2, 4, 11, 12, 13})
             (*e)[i].payload.insert((*e)[i].payload.end(), {7, 7, 7});
         (*e)[12].packed = true;
         BYTES nested = nested_payload({{DAT_BITMAP, bitmap_payload(8, 2, 2)}});
         nested.push_back(1);
         (*e)[1] = {DAT_FILE, nested};
     },
     ""},
    {"too few entries", [](ENTRIES *e) { e->pop_back(); },
     "file holds 26 entries, expected at least 27"},
    {"bitmap where a run-length sprite belongs",
     [](ENTRIES *e) {
         (*e)[11] = {DAT_BITMAP, bitmap_payload(8, 4, 4)};
     },
     "entry 11 is a bitmap, expected a run-length sprite"},
    {"run-length sprite where a bitmap belongs",
     [](ENTRIES *e) {
         (*e)[25] = {DAT_RLE_SPRITE, rle_payload(4, 4)};
     },
     "entry 25 is a run-length sprite, expected a bitmap"},
    {"raw data where the palette belongs", [](ENTRIES *e) { (*e)[2].type = DAT_DATA; },
     "entry 2 is binary data, expected a palette"},
    {"palette where a sample belongs",
     [](ENTRIES *e) {
         (*e)[0] = {DAT_PALETTE, palette_payload()};
     },
     "entry 0 is a palette, expected a sample"},
    {"32-bit picture the game would draw",
     [](ENTRIES *e) {
         (*e)[6] = {DAT_BITMAP, bitmap_payload(32, 4, 4)};
     },
     "entry 6 is a bitmap of colour depth 32, expected 8"},
    {"sample that never plays",
     [](ENTRIES *e) {
         (*e)[5] = {DAT_SAMPLE, sample_payload(8, 0, 10)};
     },
     "entry 5 is a sample of frequency 0 and length 10, which plays nothing"},
    {"palette colour out of range", [](ENTRIES *e) { (*e)[2].payload[7 * 4 + 1] = 64; },
     "entry 2 is a palette with a component of 64, above 63"},
    {"palette of fewer than 256 colours", [](ENTRIES *e) { (*e)[2].payload.resize(1020); },
     "entry 2 holds 1020 bytes for a palette, which needs 1024"},
};

// gtest takes only letters, digits and underscores here, so "krel's own layout" becomes
// krel_s_own_layout. Two names that differ only in punctuation would clash.
std::string case_name(const ::testing::TestParamInfo<LAYOUT_CASE> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

class LayoutTest : public ResourceCheck, public ::testing::WithParamInterface<LAYOUT_CASE> {
  protected:
    // The case's change to the layout, written plain and packed by write:
    // the check gives the case's reason, and a file it passes loads.
    void expect_verdicts(ENTRIES entries, int (*write)(const std::string &,
                                                       const std::vector<FIXTURE_ENTRY> &, bool))
    {
        // Applied once, before the loop, so both forms of the file hold the same entries; a second
        // call would repeat edits such as push_back.
        GetParam().change(&entries);
        for (bool packed_file : {false, true}) {
            ASSERT_EQ(0, write(path, entries, packed_file));
            EXPECT_EQ(GetParam().reason, verdict()) << (packed_file ? "packed file" : "plain file");
            // The table decides this, not the verdict, so a file refused by mistake is still
            // loaded and shows whether the library can read it.
            if (!*GetParam().reason)
                expect_loads(path, (int)entries.size());
        }
    }
};

class ResourceLayout : public LayoutTest {};

TEST_P(ResourceLayout, PassesExactlyWhatTheGameCanRead)
{
    expect_verdicts(krel_entries(), write_fixture);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceLayout, ::testing::ValuesIn(layout_cases), case_name);

// Damage that load_datafile does not notice, or crashes on.
const LAYOUT_CASE damage_cases[] = {
    {"run-length data shorter than its header says", [](ENTRIES *e) { (*e)[11].payload[9] += 1; },
     "entry 11 holds 33 bytes for run-length data, which needs 34"},
    {"run-length header that cuts the last line",
     [](ENTRIES *e) {
         (*e)[11].payload[9] -= 1;
         (*e)[11].payload.push_back(0);
     },
     "entry 11's run-length data ends inside line 2"},
    {"run-length line wider than the sprite",
     [](ENTRIES *e) { (*e)[12].payload[10 + 9 + 1] = 0xF0; }, // the gap after the first run
     "entry 12's line 0 runs past its width of 17"},
    {"run-length line that ends early", [](ENTRIES *e) { (*e)[12].payload[10 + 9 + 1] = 0xFE; },
     "entry 12's line 0 holds 11 pixels, not 17"},
    {"bitmap whose pixels are short",
     [](ENTRIES *e) { (*e)[3].payload.resize((*e)[3].payload.size() - 2); },
     "entry 3 holds 10 bytes for a 6x2 8-bit picture, which needs 12"},
    {"proportional font cut inside a character",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, proportional_font_payload(3)};
         (*e)[1].payload.pop_back();
     },
     "entry 1 runs past the size in its header"},
    {"packed proportional font whose last bytes are copies",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, proportional_font_payload(2), true};
         // The packer turns a run of equal bytes into copies, so zeros here make the chunk end in
         // one. The passing case in layout_cases ends in a lone 0xEE instead, which has to be
         // stored as it is.
         std::fill((*e)[1].payload.end() - 28, (*e)[1].payload.end(), 0);
     },
     "entry 1 is a proportional font whose packed chunk ends in a copy, so the loader reads on "
     "past it"},
    {"mono character of width 0",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, font_payload(1)};
         (*e)[1].payload[14] = 0; // the first character's width, low byte
     },
     "entry 1 holds a mono character of width 0, which the library draws without end"},
    {"proportional font without characters",
     [](ENTRIES *e) {
         (*e)[1] = {DAT_FONT, {0xFF, 0xFF}};
     },
     "entry 1 is a proportional font without characters"},
    {"zero-sized bitmap", [](ENTRIES *e) { (*e)[13].payload = bitmap_payload(8, 0, 5); },
     "entry 13 is a 0x5 picture, outside 1x1 to 4096x4096"},
    {"chunk that claims more than the file holds",
     [](ENTRIES *e) { e->back().forged_size = (long)e->back().payload.size() + 100; },
     "file ends inside entry 30"},
    {"chunk of a forged huge size", [](ENTRIES *e) { (*e)[9].forged_size = 0x7FFFFFF0; },
     "entry 9 claims 2147483632 bytes"},
    {"end marker as a type", [](ENTRIES *e) { (*e)[30].type = DAT_END; },
     "entry 30 has the end marker (-1) as its type"},
    {"sample of 12 bits",
     [](ENTRIES *e) {
         (*e)[10] = {DAT_SAMPLE, sample_payload(12, 8000, 4)};
     },
     "entry 10 is a sample of 12 bits, expected 8 or 16"},
    {"font mixing mono and colour ranges",
     [](ENTRIES *e) {
         BYTES font = font_payload(1);
         font[3] = 2; // two ranges: the mono one, then a colour one
         BYTES colour = font_payload(8);
         // The colour font's first four bytes are its own header and are left out, so only its
         // range follows the mono one.
         font.insert(font.end(), colour.begin() + 4, colour.end());
         (*e)[1] = {DAT_FONT, font};
     },
     "entry 1 is a font that mixes mono and colour ranges"},
    {"nested entry past the end of its datafile",
     [](ENTRIES *e) {
         FIXTURE_ENTRY inner = {DAT_DATA, {1, 2, 3, 4}};
         // Four bytes are present but 40 are claimed, which passes the end of entry 1 although the
         // outer file goes on. In the reason, 1/0 means entry 0 inside entry 1.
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
         // Nine wraps make entry 1 the first datafile and 1/0 the second, so the path with eight
         // zeros is the ninth, one deeper than the 8 allowed.
         for (int depth = 0; depth < 9; depth++)
             nest = {DAT_FILE, nested_payload({nest})};
         (*e)[1] = nest;
     },
     "entry 1/0/0/0/0/0/0/0/0 nests datafiles more than 8 deep"},
};

class ResourceDamage : public ResourceCheck, public ::testing::WithParamInterface<LAYOUT_CASE> {};

TEST_P(ResourceDamage, IsRefusedWithItsPlace)
{
    ENTRIES entries = krel_entries();
    // Adds entries 27 to 30 behind the 27 of the base layout, so cases can damage entries past
    // those the game reads. With them, e->back() is entry 30.
    for (int i = 27; i < 31; i++)
        entries.push_back({DAT_DATA, {9, 9}});
    GetParam().change(&entries);
    ASSERT_EQ(0, write_fixture(path, entries, false));
    EXPECT_EQ(GetParam().reason, verdict());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceDamage, ::testing::ValuesIn(damage_cases), case_name);

TEST_F(ResourceCheck, RefusesWhatIsNoKrelDatafile)
{
    // The first four rows fail at successive steps of reading the header: the packfile's mark, the
    // datafile's mark, then the end of the data. The bytes "slh.AL" get the first mark right and
    // stop halfway through the second.
    const struct {
        const char *name;
        BYTES bytes;
        const char *reason;
    } cases[] = {
        {"empty", {}, "not a packfile: it starts with neither \"slh!\" nor \"slh.\""},
        {"text",
         {'k', 'r', 'e', 'l', '\n'},
         "not a packfile: it starts with neither \"slh!\" nor \"slh.\""},
        {"packfile of other data",
         {'s', 'l', 'h', '.', 'R', 'I', 'F', 'F', 0, 0},
         "not a datafile: its packfile holds neither \"ALL.\" nor \"all.\""},
        {"header only", {'s', 'l', 'h', '.', 'A', 'L'}, "file ends inside the header"},
        {"packed file copying what the unpacker leaves unset",
         {'s', 'l', 'h', '!', 0x00, 0xEE, 0xF0},
         "the header's packed data copies bytes that Allegro's unpacker leaves unset"},
    };
    for (const auto &c : cases) {
        write_file(path, c.bytes);
        EXPECT_EQ(c.reason, verdict()) << c.name;
    }

    unlink(path.c_str());
    EXPECT_EQ("cannot open " + path + ": No such file or directory", verdict());
}

// The loader stops after the last entry and never reads on.
TEST_F(ResourceCheck, AcceptsBytesAfterTheLastEntry)
{
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_fixture(path, krel_entries(), packed_file));
        BYTES longer = read_file(path);
        // In the plain file these bytes stand where another entry would start; in the packed file
        // they follow the compressed stream. Either way the entry count must not change.
        longer.insert(longer.end(), {'m', 'o', 'r', 'e', 0, 0xFF});
        write_file(path, longer);
        EXPECT_EQ("", verdict()) << (packed_file ? "packed file" : "plain file");
        expect_loads(path, GAME_DATA_COUNT);
    }
}

// The format before chunks, with its own type numbers and older objects.
const LAYOUT_CASE old_format_cases[] = {
    {"krel's own layout", [](ENTRIES *) {}, ""},
    {"entry 1 an 8x8 font",
     [](ENTRIES *e) {
         (*e)[1] = {8, BYTES(95 * 8, 0x3C)};
     },
     ""},
    {"entry 1 a proportional font",
     [](ENTRIES *e) {
         (*e)[1] = {9, after_word(proportional_font_payload(95))};
     },
     ""},
    {"entry 1 a palette of 16 colours",
     [](ENTRIES *e) {
         (*e)[1] = {6, BYTES(48, 200)};
     },
     ""},
    {"16-colour pictures and sprites",
     [](ENTRIES *e) {
         BYTES planar;
         put_mw(&planar, 16);
         put_mw(&planar, 2);
         // At four bits a pixel, two pixels share a byte, so 16 by 2 pixels take 32 / 2 = 16
         // bytes.
         planar.insert(planar.end(), 16, 0x5A);
         (*e)[13] = {2, planar};
         planar.insert(planar.begin(), {0, 0});
         (*e)[14] = {4, planar};
         BYTES sprite = bitmap_payload(8, 3, 3);
         sprite[0] = sprite[1] = 0; // the word the loader skips
         (*e)[15] = {5, sprite};
     },
     ""},
    {"more objects of other kinds",
     [](ENTRIES *e) {
         e->push_back({13, midi_payload()});
         e->push_back({16, after_word(bitmap_payload(8, 2, 2))});
         // This entry and the next begin with a four-byte length, high byte first: 2 for "FL" and
         // 1 for "x". Without chunk sizes in this format, that length is what leads past the data
         // of an unknown type such as 99.
         e->push_back({15, {0, 0, 0, 2, 'F', 'L'}});
         e->push_back({99, {0, 0, 0, 1, 'x'}});
     },
     ""},
    {"run-length sprite where a bitmap belongs",
     [](ENTRIES *e) {
         (*e)[25] = {14, after_word(rle_payload(4, 4))};
     },
     "entry 25 is a run-length sprite, expected a bitmap"},
    {"16-colour picture of a size the loader leaves partly unset",
     [](ENTRIES *e) {
         // No pixel bytes follow the two size words, so the refusal has to come from the size of 5
         // by 2 itself.
         BYTES planar;
         put_mw(&planar, 5);
         put_mw(&planar, 2);
         (*e)[13] = {2, planar};
     },
     "entry 13 is a 5x2 4-bit picture, whose last pixels the loader leaves unset"},
    {"too few entries", [](ENTRIES *e) { e->pop_back(); },
     "file holds 26 entries, expected at least 27"},
};

class OldFormat : public LayoutTest {};

TEST_P(OldFormat, PassesExactlyWhatTheGameCanRead)
{
    expect_verdicts(old_krel_entries(), write_old_fixture);
}

INSTANTIATE_TEST_SUITE_P(Cases, OldFormat, ::testing::ValuesIn(old_format_cases), case_name);

TEST_F(ResourceCheck, RefusesTheOldFormatCutAnywhere)
{
    ENTRIES entries = old_krel_entries();
    entries[1] = {9, after_word(proportional_font_payload(95))};
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_old_fixture(path, entries, packed_file));
        const BYTES whole = read_file(path);
        for (size_t length = 0; length < whole.size(); length++) {
            write_file(path, BYTES(whole.begin(), whole.begin() + length));
            ASSERT_NE("", verdict()) << "cut at " << length;
        }
    }
}

// Cut at every length: the plain file names the entry it ends in, and
// neither form ever reaches the library.
TEST_F(ResourceCheck, RefusesTheFileCutAnywhere)
{
    ENTRIES entries = krel_entries();
    // Gives one entry properties, so that some cuts fall inside them too.
    entries[7].properties = 2;
    for (bool packed_file : {false, true}) {
        ASSERT_EQ(0, write_fixture(path, entries, packed_file));
        const BYTES whole = read_file(path);
        ASSERT_GT(whole.size(), 500u);
        for (size_t length = 0; length < whole.size(); length++) {
            write_file(path, BYTES(whole.begin(), whole.begin() + length));
            std::string reason = verdict();
            ASSERT_NE("", reason) << "cut at " << length;
            // Positions in the packed stream do not match entry offsets, so here a refusal is all
            // that can be asked for.
            if (packed_file)
                continue;
            // The plain header takes 12 bytes: two four-byte marks and a four-byte entry count. A
            // cut at 3 leaves the first mark incomplete, while cuts from 4 to 11 keep it and lose
            // part of the rest.
            if (length < 12) {
                ASSERT_EQ(length < 4
                              ? "not a packfile: it starts with neither \"slh!\" nor \"slh.\""
                              : "file ends inside the header",
                          reason);
                continue;
            }
            // Finds the last entry that starts at or before the cut. A cut exactly where entry 5
            // begins leaves entry 4 whole and counts as inside entry 5, hence <= rather than <.
            // The bound on inside + 1 stops the search at the last entry.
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
    ENTRIES old_entries = old_krel_entries();
    old_entries[1] = {9, after_word(proportional_font_payload(95))};
    // Form 0 is the plain file, 1 the packed file and 2 the older format written plain.
    for (int form = 0; form < 3; form++) {
        bool packed_file = form == 1;
        ASSERT_EQ(0, form < 2 ? write_fixture(path, entries, packed_file)
                              : write_old_fixture(path, old_entries, false));
        const BYTES whole = read_file(path);
        // Counts the damaged files that the check accepts and the library then loads. More than a
        // tenth must get that far: for a file of 1005 bytes the integer division gives 100, so at
        // least 101.
        int passed = 0;
        for (size_t at = 0; at < whole.size(); at++) {
            BYTES damaged = whole;
            // XOR with a non-zero value changes the byte whatever it was: 0x00 becomes 0xA5 and
            // 0xFF becomes 0x5A.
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
        EXPECT_GT(passed, (int)whole.size() / 10) << "form " << form;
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
        // Asserted before the type is compared, so a file with too few entries stops the test here
        // instead of letting the loop walk past the end marker.
        ASSERT_NE(DAT_END, data[i].type) << "entry " << i;
        if (expected_type(i)) {
            EXPECT_EQ(expected_type(i), data[i].type) << "entry " << i;
        }
    }
    unload_datafile(data);
}

} // namespace
