// The builder's way in for artists: --export writes files that --from
// takes back unchanged, pictures from other tools come in as the game's
// colours, sounds as mono, and a bad file is named and stops the build.
#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "data/resources.h"
#include "palette.h"

namespace {

// Runs the krel_makedat program on a folder of artists' files and checks the datafile it writes,
// its messages and its exit status. A test fills the folder art with exported files, pictures from
// ImageMagick or bytes put together by hand, then calls build() and loads the result with Allegro.
// Pictures are compared with what ImageMagick reads in the same file or with colours worked out
// here, sounds with their expected samples. Each test has a fresh folder under /tmp, and what it
// writes stays inside.
typedef std::vector<unsigned char> BYTES;

// A file that cannot be opened reads as an empty text, so a comparison with it fails in the
// ordinary way and a substr(0, 4) of it is still valid.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held and writes zero bytes like any others. The stream is a temporary
// that closes at the end of the statement, so the file is complete before a command reads it.
void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the exit status of a shell command, or -1 if the shell did not end normally, so a crash is
// not taken for the 0 or 1 that the tests expect. Paths are pasted in without quotes, which works
// as long as they hold no spaces or shell characters.
int run(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class ArtistFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char dir[] = "/tmp/krel-artist-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        root = dir;
        art = root + "/art";
        out = root + "/out.dat";
        ASSERT_EQ(0, mkdir(art.c_str(), 0755));
        // The expected colours are worked out from this palette, apart from the one stored in the
        // built file.
        make_game_palette(pal);
    }

    void TearDown() override
    {
        run("rm -rf " + root);
    }

    // --from art out: its status, with what it said on standard error in
    // *said and on standard output in *told.
    int build(std::string *said = nullptr, std::string *told = nullptr)
    {
        // Both output files lie beside art and not in it, or the builder would find them among the
        // artist's files and mention them.
        std::string err = root + "/err.txt", standard = root + "/out.txt";
        int status = run(std::string(KREL_MAKEDAT) + " --from " + art + " " + out + " >" +
                         standard + " 2>" + err);
        if (said)
            *said = file_text(err);
        if (told)
            *told = file_text(standard);
        return status;
    }

    // An ImageMagick picture from (x, y, r, g, b, a) pixels; the rest is transparent black.
    void magick_picture(const std::string &target, int w, int h,
                        const std::vector<std::vector<int>> &pixels)
    {
        // ImageMagick's text form of a picture: a header with the size, the largest value and the
        // colour space, then a line for each pixel.
        std::ostringstream txt;
        txt << "# ImageMagick pixel enumeration: " << w << "," << h << ",255,srgba\n";
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The pixel starts as transparent black and is replaced when the list names its
                // place; if the list names a place twice, the later entry counts.
                std::vector<int> p = {x, y, 0, 0, 0, 0};
                for (const auto &q : pixels)
                    if (q[0] == x && q[1] == y)
                        p = q;
                txt << x << "," << y << ": (" << p[2] << "," << p[3] << "," << p[4] << "," << p[5]
                    << ")\n";
            }
        write_text(root + "/pixels.txt", txt.str());
        // The target may begin with a format such as "PNG8:", which decides the kind of file
        // whatever the name ends in. A failed ASSERT here leaves just this helper, and the test
        // that called it goes on.
        ASSERT_EQ(0, run(std::string(KREL_CONVERT) + " txt:" + root + "/pixels.txt " + target))
            << target;
    }

    // Allegro's palette has 6 bits a channel. Repeating the top two bits at the bottom spreads 0
    // to 63 over the whole of 0 to 255: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
    int r8(int c) const
    {
        return pal[c].r << 2 | pal[c].r >> 4;
    }
    int g8(int c) const
    {
        return pal[c].g << 2 | pal[c].g >> 4;
    }
    int b8(int c) const
    {
        return pal[c].b << 2 | pal[c].b >> 4;
    }

    // What ImageMagick reads in a picture file: w * h pixels of r, g, b, a.
    BYTES magick_pixels(const std::string &file)
    {
        std::string raw = root + "/pixels.rgba";
        // Raw RGBA has no header, so the file's length is exactly four bytes a pixel, which the
        // caller uses to check the picture's size.
        EXPECT_EQ(0, run(std::string(KREL_CONVERT) + " " + file + " -depth 8 RGBA:" + raw)) << file;
        std::string bytes = file_text(raw);
        return BYTES(bytes.begin(), bytes.end());
    }

    // The game colour a pixel should become: 0 for see-through, black and
    // magenta, else the nearest of 1 to 255.
    int game_colour_of(const unsigned char *p) const
    {
        // The alpha limit is the middle of the range: 127 is see-through and 128 is solid. Black
        // and magenta have to match exactly, so a pixel of 1, 1, 1 already gets a visible colour.
        if (p[3] < 128 || (p[0] == 0 && p[1] == 0 && p[2] == 0) ||
            (p[0] == 255 && p[1] == 0 && p[2] == 255))
            return 0;
        int best = 1;
        long best_distance = -1;
        // The search starts at 1 because index 0 is the transparent one. The distance is the sum
        // of the squared differences, and on a tie the lower index stays, as a later one has to be
        // strictly nearer.
        for (int c = 1; c < PAL_SIZE; c++) {
            long dr = p[0] - r8(c), dg = p[1] - g8(c), db = p[2] - b8(c);
            long distance = dr * dr + dg * dg + db * db;
            if (best_distance < 0 || distance < best_distance) {
                best = c;
                best_distance = distance;
            }
        }
        return best;
    }

    // Every pixel of entry index in the built file against what ImageMagick
    // reads in file, by colour.
    void expect_landed_as(DATAFILE *data, int index, const std::string &file)
    {
        BYTES source = magick_pixels(file);
        int w, h;
        // The kind of entry decides the cast: the game keeps some pictures as run-length sprites,
        // whose struct is not a BITMAP.
        if (data[index].type == DAT_RLE_SPRITE) {
            w = ((RLE_SPRITE *)data[index].dat)->w;
            h = ((RLE_SPRITE *)data[index].dat)->h;
        } else {
            w = ((BITMAP *)data[index].dat)->w;
            h = ((BITMAP *)data[index].dat)->h;
        }
        // This has to hold before the loop below, which indexes the source by the entry's own
        // width and height.
        ASSERT_EQ(source.size(), (size_t)w * h * 4) << file << " came in at " << w << "x" << h;
        BITMAP *b = create_bitmap_ex(8, w, h);
        // Drawing a run-length sprite skips its transparent pixels, so without clearing they would
        // show whatever memory the new bitmap got.
        clear_bitmap(b);
        if (data[index].type == DAT_RLE_SPRITE)
            draw_rle_sprite(b, (RLE_SPRITE *)data[index].dat, 0, 0);
        else
            blit((BITMAP *)data[index].dat, b, 0, 0, 0, 0, w, h);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int want = game_colour_of(&source[4 * (y * w + x)]);
                int got = b->line[y][x];
                // Colours are compared and not indexes, because two palette entries may hold the
                // same colour and either is right.
                if (r8(want) != r8(got) || g8(want) != g8(got) || b8(want) != b8(got)) {
                    // Wrong pixels are counted and just the first is described, so one bad picture
                    // gives one message and not thousands.
                    if (!wrong++)
                        first = std::to_string(x) + "," + std::to_string(y) + ": colour " +
                                std::to_string(got) + ", not " + std::to_string(want);
                }
            }
        destroy_bitmap(b);
        EXPECT_EQ(0, wrong) << file << ": pixels wrong of " << w * h << ", the first " << first;
    }

    // root is the test's own folder, art the input folder inside it, and out the datafile to be
    // built, which does not exist until a build succeeds or a test writes it.
    std::string root, art, out;
    PALETTE pal;
};

TEST_F(ArtistFiles, ExportThenFromGivesTheBuiltFileBack)
{
    ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " --export " + art));
    std::istringstream manifest(file_text(art + "/manifest.txt"));
    std::string line;
    // Counts the entries and is also the position expected next, so a gap, a repeat or a wrong
    // order in the manifest fails at the line where it happens.
    int listed = 0;
    while (std::getline(manifest, line)) {
        if (line[0] == '#')
            continue;
        std::istringstream fields(line);
        int position;
        std::string name, type, file;
        // Four fields parted by blanks: position, name, type and file. Reading them this way needs
        // names and file names without spaces.
        ASSERT_TRUE(fields >> position >> name >> type >> file) << line;
        EXPECT_EQ(listed, position);
        EXPECT_TRUE(exists(art + "/" + file)) << file;
        listed++;
    }
    EXPECT_EQ(GAME_DATA_COUNT, listed);
    // The first bytes show that each file really is of the kind its ending promises: a BMP, a WAV
    // and a palette in JASC's text form.
    EXPECT_EQ("BM", file_text(art + "/25-SHIP1_PIC.bmp").substr(0, 2));
    EXPECT_EQ("RIFF", file_text(art + "/00-SND_EXPLOSION.wav").substr(0, 4));
    EXPECT_EQ("JASC-PAL", file_text(art + "/02-GAME_PAL.pal").substr(0, 8));

    ASSERT_EQ(0, build());
    // Compared inside EXPECT_TRUE, so a difference does not print two whole binary files.
    EXPECT_TRUE(file_text(out) == file_text(KREL_DATA_PATH)) << "the round trip changed the file";
}

// Pictures written by ImageMagick, in every form it offers an artist.
TEST_F(ArtistFiles, PicturesComeInAsTheGameColours)
{
    // Exact game colours, one a level off, black and magenta (both
    // transparent), and a see-through pixel.
    const int exact1 = 163, exact2 = 252, near = 240;
    // The colour one level off must still land on 240: its distance is 1, while palette values in
    // 8 bits lie at least 4 apart, so a different colour is at least 3 levels away in some
    // channel, a distance of 9 or more.
    std::vector<std::vector<int>> pixels = {
        {0, 0, r8(exact1), g8(exact1), b8(exact1), 255},
        {1, 0, r8(exact2), g8(exact2), b8(exact2), 255},
        {2, 0, r8(near) ^ 1, g8(near), b8(near), 255},
        {0, 1, 0, 0, 0, 255},
        {1, 1, 255, 0, 255, 255},
        {2, 1, r8(exact1), g8(exact1), b8(exact1), 0},
    };
    // Rows are y and columns x. The lower row is 0 throughout, for black, magenta and the
    // see-through corner in turn.
    const int expected[2][3] = {{exact1, exact2, near}, {0, 0, 0}};
    const struct {
        const char *file;
        const char *format;
    } forms[] = {
        {"25-SHIP1_PIC.png", "PNG32:"}, // true colour with alpha
        {"06-SHIP2_PIC.bmp", "BMP3:"},  // true colour
        {"03-SHOT1_PIC.png", "PNG8:"},  // a palette of its own
        {"11-PAUSE_PIC.bmp", "BMP3:"},  // into a run-length sprite
    };
    for (const auto &form : forms) {
        std::vector<std::vector<int>> drawn = pixels;
        // The last pixel is the see-through one. Formats without alpha would keep its red, green
        // and blue and show colour 163, so it is left out there.
        if (std::string(form.format) != "PNG32:")
            drawn.pop_back(); // no alpha: the corner stays black
        magick_picture(std::string(form.format) + art + "/" + form.file, 3, 2, drawn);
    }
    std::string said;
    ASSERT_EQ(0, build(&said)) << said;

    DATAFILE *data = load_datafile(out.c_str());
    ASSERT_NE(nullptr, data);
    // The entries are fetched by position, which the builder took from the two digits at the start
    // of each file name.
    for (int index : {SHIP1_PIC, SHIP2_PIC, SHOT1_PIC, PAUSE_PIC}) {
        BITMAP *b = create_bitmap_ex(8, 3, 2);
        clear_bitmap(b);
        if (index == PAUSE_PIC)
            draw_rle_sprite(b, (RLE_SPRITE *)data[index].dat, 0, 0);
        else
            blit((BITMAP *)data[index].dat, b, 0, 0, 0, 0, 3, 2);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                int got = getpixel(b, x, y);
                EXPECT_EQ(r8(expected[y][x]), r8(got))
                    << "entry " << index << " at " << x << "," << y;
                EXPECT_EQ(g8(expected[y][x]), g8(got))
                    << "entry " << index << " at " << x << "," << y;
                EXPECT_EQ(b8(expected[y][x]), b8(got))
                    << "entry " << index << " at " << x << "," << y;
            }
        destroy_bitmap(b);
    }
    unload_datafile(data);
}

// Appends the value's low bytes, lowest first, as BMP and WAV files store numbers: 640 in two
// bytes gives 0x80, 0x02. A negative sample works as well, since just the bytes asked for are
// kept: -1000 in two bytes gives 0x18, 0xFC.
void put_le(std::string *s, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        s->push_back((char)(value >> (8 * i) & 0xFF));
}

// The exported pictures as image tools save them again: ImageMagick's
// BMPs have the V5 header, run-length rows padded to four pixels, and
// widths here that are not multiples of four.
TEST_F(ArtistFiles, PicturesFromImageToolsLandPixelForPixel)
{
    // Exported beside art and not into it, so art holds just the pictures saved again below and no
    // two files claim one position.
    ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " --export " + root + "/exported"));
    const struct {
        const char *file, *options, *format;
    } forms[] = {
        {"25-SHIP1_PIC.bmp", "", ""},                        // 8-bit run-length, 29 wide
        {"06-SHIP2_PIC.bmp", "-flop", ""},                   // the same, turned, 35 wide
        {"17-DECOR_04_ICE_MOON.bmp", "-colors 16", ""},      // 4-bit, 18 wide
        {"09-SHOT2_FADE_PIC.bmp", "-compress RLE", "BMP3:"}, // the first Windows header
        {"08-SHOT2_PIC.bmp", "-type TrueColor -define bmp:subtype=RGB565", ""}, // bit fields
        {"20-DECOR_07_ASTEROID.bmp", "-type TrueColor", ""},                    // 24-bit
        {"24-DECOR_11_BRIGHT_STAR.bmp", "-transparent black -type TrueColorAlpha", ""},
        {"12-RESPAWN_PIC.bmp", "", ""},                              // into a run-length sprite
        {"26-SHIP1_THRUST_PIC.png", "-transparent black", "PNG32:"}, // PNG with alpha
        {"07-SHIP2_THRUST_PIC.png", "", "PNG8:"},                    // indexed PNG
    };
    for (const auto &form : forms) {
        std::string file = form.file;
        // The source is always the exported BMP, even for a target that ends in png: the last
        // three letters are swapped, so 26-SHIP1_THRUST_PIC.png is made from
        // 26-SHIP1_THRUST_PIC.bmp.
        std::string source = root + "/exported/" + file.substr(0, file.size() - 3) + "bmp";
        // The options stand between source and target, so they change the picture after it is
        // read; the format sits directly before the path, as ImageMagick wants it.
        ASSERT_EQ(0, run(std::string(KREL_CONVERT) + " " + source + " " + form.options + " " +
                         form.format + art + "/" + file))
            << file;
    }
    std::string said;
    ASSERT_EQ(0, build(&said)) << said;
    DATAFILE *data = load_datafile(out.c_str());
    ASSERT_NE(nullptr, data);
    // atoi stops at the dash and reads decimal, so "08-SHOT2_PIC.bmp" gives entry 8.
    for (const auto &form : forms)
        expect_landed_as(data, std::atoi(form.file), art + "/" + form.file);
    unload_datafile(data);
}

// A BMP with the first Windows header, a palette of the game's colours 0,
// 163, 252 and 240, and run-length pixels as given.
std::string run_length_bmp(int w, int h, int bits, const PALETTE pal, const BYTES &pixels)
{
    std::string b = "BM";
    const int colours[] = {0, 163, 252, 240};
    // The whole file's size: 14 bytes of file header, 40 of picture header, 16 for four palette
    // entries of 4 bytes, then the pixels. The pixels therefore start at byte 70, which is written
    // two fields further on.
    put_le(&b, 14 + 40 + 16 + pixels.size(), 4);
    put_le(&b, 0, 4);
    put_le(&b, 14 + 40 + 16, 4);
    put_le(&b, 40, 4);
    put_le(&b, w, 4);
    // A positive height means that the rows are stored from the bottom up, which the pixel data in
    // the tests relies on.
    put_le(&b, h, 4);
    put_le(&b, 1, 2);
    put_le(&b, bits, 2);
    // The kind of compression goes with the depth: 1 is run-length with 8 bits a pixel, 2 is
    // run-length with 4.
    put_le(&b, bits == 8 ? 1 : 2, 4);
    put_le(&b, pixels.size(), 4);
    put_le(&b, 2835, 4);
    put_le(&b, 2835, 4);
    // Four palette entries are in use, so pixel values in the data should be 0 to 3; a pixel of 2
    // means the game's colour 252.
    put_le(&b, 4, 4);
    put_le(&b, 0, 4);
    // BMP palette entries are blue, green, red and an unused byte, in that order.
    for (int c : colours) {
        b.push_back((char)(pal[c].b << 2 | pal[c].b >> 4));
        b.push_back((char)(pal[c].g << 2 | pal[c].g >> 4));
        b.push_back((char)(pal[c].r << 2 | pal[c].r >> 4));
        b.push_back(0);
    }
    return b + std::string(pixels.begin(), pixels.end());
}

// In the 4-bit picture the third row from the bottom gets two pixels, and the move of one right
// and one up goes from column 2 to column 3 of the top row, where the last two pixels fit exactly.
// The run of 7 has to be cut at column 5 and must not spill into the next row.
TEST_F(ArtistFiles, RunLengthPixelsStayInsideThePicture)
{
    // 4-bit, 5 wide: an absolute run of odd length, runs that alternate
    // two colours and pass the edge, a move; rows from the bottom.
    write_text(art + "/03-SHOT1_PIC.bmp",
               run_length_bmp(5, 4, 4, pal,
                              {0, 3,    0x31, 0x20, 0, 0,          // 3 pixels, padded; end of row
                               7, 0x12, 0,    0,                   // a run of 7 in a row of 5
                               2, 0x33, 0,    2,    1, 1, 2, 0x21, // 2, a move up and right, 2
                               0, 1}));
    // 8-bit, 4x4: a run of 255 pixels in the top row, which Allegro's
    // loader writes far past the picture.
    write_text(art + "/04-SHOT1_FADE_PIC.bmp",
               run_length_bmp(4, 4, 8, pal, {0, 0, 0, 0, 0, 0, 255, 2, 0, 1}));
    std::string said;
    ASSERT_EQ(0, build(&said)) << said;
    DATAFILE *data = load_datafile(out.c_str());
    ASSERT_NE(nullptr, data);
    expect_landed_as(data, SHOT1_PIC, art + "/03-SHOT1_PIC.bmp");
    // Worked out by hand: three ends of row climb from the bottom to the top, where the run of 255
    // fills the four pixels with palette entry 2, colour 252. The rows below stay 0, so a run that
    // wrapped or spilled would show.
    const BITMAP *run = (const BITMAP *)data[SHOT1_FADE_PIC].dat;
    ASSERT_EQ(4, run->w);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(y == 0 ? 252 : 0, run->line[y][x]) << x << "," << y;
    unload_datafile(data);
}

// Appends four bytes, highest first, as PNG stores its numbers: 16000 gives 0x00, 0x00, 0x3E,
// 0x80.
void put_be(std::string *s, unsigned long value)
{
    for (int i = 3; i >= 0; i--)
        s->push_back((char)(value >> (8 * i) & 0xFF));
}

// A PNG chunk is a length, a type of four letters, the data and a checksum. The length counts the
// data alone, while the checksum covers type and data together.
void put_png_chunk(std::string *png, const char *type, const std::string &data)
{
    put_be(png, data.size());
    std::string chunk = type + data;
    *png += chunk;
    put_be(png, crc32(0, (const Bytef *)chunk.data(), (uInt)chunk.size()));
}

// A 1-bit grey PNG, all black: a 16000x16000 one packs into a few dozen
// kilobytes, and takes hundreds of megabytes once decoded.
std::string black_png(int w, int h)
{
    std::string ihdr;
    put_be(&ihdr, w);
    put_be(&ihdr, h);
    // Depth 1 and colour type 0, grey, then the compression, filter and interlace fields. The
    // length of 5 is given because the text would otherwise end at its first zero byte.
    ihdr += std::string("\x01\0\0\0\0", 5);
    // Each row is a filter byte and its pixels, eight to a byte, rounded up: 16000 pixels take 1 +
    // 2000 bytes, so the whole picture is 32,016,000 zero bytes before packing.
    std::string rows((size_t)h * (1 + (w + 7) / 8), '\0');
    // The buffer starts at the largest size zlib may need; compress2 puts the real size in its
    // place, and the text is cut down to that.
    uLongf packed_size = compressBound(rows.size());
    std::string packed(packed_size, '\0');
    compress2((Bytef *)&packed[0], &packed_size, (const Bytef *)rows.data(), rows.size(), 9);
    packed.resize(packed_size);
    std::string png = "\x89PNG\r\n\x1a\n";
    put_png_chunk(&png, "IHDR", ihdr);
    put_png_chunk(&png, "IDAT", packed);
    put_png_chunk(&png, "IEND", "");
    return png;
}

// The builder's status and the most memory it held, in kilobytes.
int run_measured(const std::vector<std::string> &args, const std::string &err, long *peak_kb)
{
    // Started directly and not through a shell, so the memory reported is that of the builder
    // itself.
    pid_t child = fork();
    if (child == 0) {
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which stay alive until execv replaces the
        // process. The list has to end with a null pointer.
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit leaves without running the test program's own exit
        // handlers in the child, and 127 cannot be mistaken for the status of 1 that the test
        // wants.
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    // If the fork or the wait fails, the result is -1 and *peak_kb stays as the caller set it.
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return -1;
    *peak_kb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Refused from the header, before the pixels take memory; decoded, the
// PNG takes 256 MB as 8 bits and 1 GB as 32.
TEST_F(ArtistFiles, AHugePictureIsRefusedBeforeItsPixelsAreRead)
{
    std::string png = black_png(16000, 16000);
    // Makes sure the file itself is small, so the size of the input cannot explain a large memory
    // use.
    EXPECT_LT(png.size(), 300000u);
    write_text(art + "/25-SHIP1_PIC.png", png);
    // The header promises 16000x16000 while the pixel data is two bytes long, so the refusal has
    // to come from the size in the header.
    BYTES stream = {0, 1}; // nothing but the end of the picture
    write_text(art + "/06-SHIP2_PIC.bmp", run_length_bmp(16000, 16000, 8, pal, stream));
    std::string err = root + "/err.txt";
    long peak_kb = 0;
    EXPECT_EQ(1, run_measured({KREL_MAKEDAT, "--from", art, out}, err, &peak_kb));
    // Both files must be named in the one run, so the first refusal may not end the check of the
    // others.
    for (const char *file : {"/25-SHIP1_PIC.png", "/06-SHIP2_PIC.bmp"})
        EXPECT_NE(
            std::string::npos,
            file_text(err).find(art + file + ": a 16000x16000 picture, larger than the 640x480"))
            << file_text(err);
    // Linux gives the peak in kilobytes, so the limit is 100 MB, well under what either way of
    // decoding the PNG would take.
    EXPECT_LT(peak_kb, 100 * 1024) << "the builder held " << peak_kb / 1024 << " MB";
}

// A PCM WAV file as sound editors write it.
const int WAVE_PCM = 1, WAVE_FLOAT = 3, WAVE_EXTENSIBLE = 0xFFFE;

// tag WAVE_EXTENSIBLE: PCM in the extensible format, as ffmpeg writes it
// above 48 kHz; samples are the bits of each value.
std::string wav_file(int channels, int bits, int rate, const std::vector<int> &samples,
                     int tag = WAVE_PCM)
{
    // Each value is cut to the sample's size, lowest byte first; for stereo the list holds left
    // and right in turn.
    std::string data;
    for (int v : samples)
        put_le(&data, (unsigned)v, bits / 8);
    std::string format;
    put_le(&format, tag, 2);
    put_le(&format, channels, 2);
    put_le(&format, rate, 4);
    // Bytes a second, then bytes for one moment over all channels: 16-bit stereo at 44100 Hz gives
    // 176400 and 4.
    put_le(&format, rate * channels * bits / 8, 4);
    put_le(&format, channels * bits / 8, 2);
    put_le(&format, bits, 2);
    if (tag == WAVE_EXTENSIBLE) {
        // The extension is 22 bytes long: 2 for the bits in use, 4 for the speaker mask and 16 for
        // the format's identifier. The mask 3 is left and right, 4 is the centre alone.
        put_le(&format, 22, 2);
        put_le(&format, bits, 2);
        put_le(&format, channels == 2 ? 3 : 4, 4);
        format += std::string("\x01\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16);
    }
    std::string w = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 8 for each of the two chunk
    // headers, then what the chunks hold.
    put_le(&w, 20 + format.size() + data.size(), 4);
    w += "WAVEfmt ";
    put_le(&w, format.size(), 4);
    w += format + "data";
    put_le(&w, data.size(), 4);
    return w + data;
}

TEST_F(ArtistFiles, SoundsComeInAsMonoAtTheirOwnRate)
{
    // Three stereo moments that average to 150, 25 and 255. The last pair checks that the sum of
    // two full samples does not overflow a byte.
    write_text(art + "/00-boom.wav", wav_file(2, 8, 11025, {100, 200, 0, 50, 255, 255}));
    write_text(art + "/05-zap.wav", wav_file(1, 16, 44100, {-32768, 0, 32767}));
    write_text(art + "/10-bang.wav", wav_file(2, 16, 8000, {-1000, 3000}));
    std::string said;
    ASSERT_EQ(0, build(&said)) << said;

    DATAFILE *data = load_datafile(out.c_str());
    ASSERT_NE(nullptr, data);
    const struct {
        // 16-bit samples are signed in the WAV and unsigned in Allegro, so 32768 is added: -32768
        // becomes 0, and the pair -1000 and 3000 averages 1000 and becomes 33768.
        int index, bits, freq;
        std::vector<int> values; // as Allegro keeps them: unsigned
    } expected[] = {
        {SND_EXPLOSION, 8, 11025, {150, 25, 255}},
        {SND_FIRE1, 16, 44100, {0, 32768, 65535}},
        {SND_FIRE2, 16, 8000, {32768 + 1000}},
    };
    for (const auto &e : expected) {
        const SAMPLE *s = (const SAMPLE *)data[e.index].dat;
        EXPECT_EQ(e.bits, s->bits) << "entry " << e.index;
        EXPECT_FALSE(s->stereo) << "entry " << e.index;
        EXPECT_EQ(e.freq, s->freq) << "entry " << e.index;
        // The length counts moments and not bytes. It has to match before the loop, which reads
        // the sample data by the expected count.
        ASSERT_EQ(e.values.size(), s->len) << "entry " << e.index;
        for (size_t i = 0; i < e.values.size(); i++) {
            int got = s->bits == 8 ? ((const unsigned char *)s->data)[i]
                                   : ((const unsigned short *)s->data)[i];
            EXPECT_EQ(e.values[i], got) << "entry " << e.index << " sample " << i;
        }
    }
    unload_datafile(data);
}

// The file keeps a rate in 16 bits: faster sounds come in at 48 kHz, the
// same tone of the same length, and the builder says so; 44.1 kHz stays.
// Deeper samples than 16 bits come in as 16.
TEST_F(ArtistFiles, SoundsOfEveryRateAndFormatKeepTheirTone)
{
    const struct {
        int channels, bits, tag, rate, freq, kept_bits;
    } cases[] = {
        {1, 16, WAVE_PCM, 96000, 48000, 16},   {2, 8, WAVE_PCM, 65536, 48000, 8},
        {1, 16, WAVE_PCM, 44100, 44100, 16},   {2, 24, WAVE_EXTENSIBLE, 96000, 48000, 16},
        {1, 32, WAVE_FLOAT, 44100, 44100, 16},
    };
    // Half a second of 1000 Hz is 500 whole waves at any rate, so length, pitch and loudness can
    // be checked alike for each case.
    const double tone = 1000, seconds = 0.5;
    for (const auto &c : cases) {
        std::string kind = std::to_string(c.channels) + "x" + std::to_string(c.bits) + " bits, " +
                           std::to_string(c.tag) + ", " + std::to_string(c.rate) + " Hz";
        std::vector<int> samples;
        for (int i = 0; i < c.rate * seconds; i++) {
            float v = (float)(0.8 * std::sin(2 * M_PI * tone * i / c.rate));
            int bits = 0;
            // The float's bits are copied into an int, because wav_file() writes out the bits of
            // each value; a cast would turn 0.8 into 0.
            std::memcpy(&bits, &v, 4);
            // Each channel gets the same value, so mixing stereo down to mono must leave the tone
            // as loud as it was. 8-bit samples are unsigned around 128, deeper ones signed around
            // 0.
            for (int channel = 0; channel < c.channels; channel++)
                samples.push_back(c.tag == WAVE_FLOAT ? bits
                                  : c.bits == 8       ? (int)std::lround(128 + 127 * v)
                                                : (int)std::lround(((1 << (c.bits - 1)) - 1) * v));
        }
        write_text(art + "/00-boom.wav", wav_file(c.channels, c.bits, c.rate, samples, c.tag));
        std::string said, told;
        ASSERT_EQ(0, build(&said, &told)) << kind << ": " << said;
        std::string note = art + "/00-boom.wav: a sound at " + std::to_string(c.rate) +
                           " Hz, resampled to 48000 Hz";
        // Checks both ways: the note has to be there for 96000 and 65536 Hz, and must be missing
        // for 44100 Hz.
        EXPECT_EQ(c.freq != c.rate, told.find(note) != std::string::npos) << told;

        DATAFILE *data = load_datafile(out.c_str());
        ASSERT_NE(nullptr, data);
        const SAMPLE *s = (const SAMPLE *)data[SND_EXPLOSION].dat;
        EXPECT_EQ(c.freq, s->freq) << kind;
        EXPECT_EQ(c.kept_bits, s->bits) << kind;
        // Half a second at 48000 Hz is 24000 samples; the two to spare are for rounding at the
        // ends.
        EXPECT_NEAR(c.freq * seconds, (double)s->len, 2) << kind;
        // The tone's pitch and loudness: its zero crossings and its peak.
        int crossings = 0;
        double peak = 0, previous = 0;
        for (unsigned long i = 0; i < s->len; i++) {
            double v = s->bits == 8 ? (((const unsigned char *)s->data)[i] - 128) / 128.0
                                    : (((const unsigned short *)s->data)[i] - 32768) / 32768.0;
            // A wave crosses zero twice, so 500 waves give about 1000 crossings. A sound whose
            // rate was changed without resampling would keep its samples but fail the length
            // check, and one at the wrong pitch fails here. The first sample has nothing before it
            // to compare with.
            crossings += i > 0 && (v >= 0) != (previous >= 0);
            peak = std::max(peak, std::fabs(v));
            previous = v;
        }
        EXPECT_NEAR(2 * tone * seconds, crossings, 3) << kind;
        // The tone was made 0.8 loud. The margin covers 8-bit rounding and resampling, while a
        // sound mixed down to half its strength would fall far outside it.
        EXPECT_NEAR(0.8, peak, 0.03) << kind;
        unload_datafile(data);
    }
}

TEST_F(ArtistFiles, PaletteAndEntryOneComeInAsWritten)
{
    ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " --export " + art));
    std::string jasc = file_text(art + "/02-GAME_PAL.pal");
    size_t colour5 = 0;
    // Skips the three header lines and colours 0 to 4, so colour5 ends at the first character of
    // the line for colour 5.
    for (int line = 0; line < 3 + 5; line++)
        colour5 = jasc.find('\n', colour5) + 1;
    // Replaces the line up to its carriage return, so the line ending stays as the export wrote
    // it.
    jasc.replace(colour5, jasc.find('\r', colour5) - colour5, "252 128 4");
    write_text(art + "/02-GAME_PAL.pal", jasc);
    write_text(art + "/01-CREDITS.bin", "drawn by me\n");
    std::string said;
    ASSERT_EQ(0, build(&said)) << said;

    DATAFILE *data = load_datafile(out.c_str());
    ASSERT_NE(nullptr, data);
    const RGB *game = (const RGB *)data[GAME_PAL].dat;
    // 8-bit values come in as 6 bits, a quarter of what was written: 252 gives 63, 128 gives 32
    // and 4 gives 1.
    EXPECT_EQ(63, game[5].r);
    EXPECT_EQ(32, game[5].g);
    EXPECT_EQ(1, game[5].b);
    EXPECT_EQ(pal[6].g, game[6].g) << "other colours stay";
    EXPECT_EQ(DAT_DATA, data[1].type);
    // The size is passed along, so the text must come in byte for byte, with no ending zero or
    // padding counted in.
    EXPECT_EQ("drawn by me\n", std::string((const char *)data[1].dat, data[1].size));
    unload_datafile(data);
}

TEST_F(ArtistFiles, EveryBadFileIsNamedAndNothingIsWritten)
{
    // A file already stands at the output path, so the test can tell that a failed build leaves it
    // as it was.
    write_text(out, "the file from before");
    // One pixel over the limit in width here, and one over in height for the next, which has a
    // lower limit of its own of 640x100.
    magick_picture("PNG24:" + art + "/25-SHIP1_PIC.png", 641, 2, {});
    magick_picture("PNG24:" + art + "/12-RESPAWN_PIC.png", 20, 101, {});
    magick_picture("BMP3:" + art + "/05-SND_FIRE1.bmp", 2, 2, {});
    // A sound picture kept outside art and cut short twice below. At 8x8 in 24 bits it has 54
    // bytes of headers and 8 rows of 24 bytes, 246 in all: a cut at 100 loses pixels, a cut at 30
    // falls inside the headers.
    magick_picture("BMP3:" + root + "/whole.bmp", 8, 8, {{0, 0, 9, 9, 9, 255}});
    write_text(art + "/06-SHIP2_PIC.bmp", file_text(root + "/whole.bmp").substr(0, 100));
    write_text(art + "/07-SHIP2_THRUST_PIC.bmp", file_text(root + "/whole.bmp").substr(0, 30));
    // Two full rows of eight where the header promises eight rows, and no mark for the end of the
    // picture.
    std::string rle = run_length_bmp(8, 8, 8, pal, {8, 1, 0, 0, 8, 2, 0, 0});
    write_text(art + "/08-SHOT2_PIC.bmp", rle);
    // Byte 30 is where the compression field starts, and 4 there stands for JPEG. replace()
    // changes rle itself, which is fine as the file before has already been written.
    write_text(art + "/09-SHOT2_FADE_PIC.bmp", rle.replace(30, 4, "\x04\0\0\0", 4));
    std::string two_bits = run_length_bmp(8, 8, 8, pal, BYTES(16));
    // Overwrites the depth at byte 28 with 2 and the compression after it with 0, so the depth
    // alone is what the builder has to refuse.
    write_text(art + "/13-DECOR_00.bmp", two_bits.replace(28, 6, "\x02\0\0\0\0\0", 6));
    write_text(art + "/00-SND_EXPLOSION.wav", "RIFF and then nothing a WAV needs");
    write_text(art + "/10-SND_FIRE2.wav", wav_file(1, 4, 22050, {}, 2)); // ADPCM
    write_text(art + "/02-GAME_PAL.pal", "JASC-PAL\n0100\n255\n");
    write_text(art + "/03-shot.pal", "JASC-PAL\n0100\n256\n");
    write_text(art + "/40-EXTRA.bmp", "");
    // Two files for position 26. The first by name takes it and the second is the one reported,
    // with the first named in the message.
    write_text(art + "/26-a.bmp", "");
    write_text(art + "/26-b.bmp", "");
    const char *problems[] = {
        "/25-SHIP1_PIC.png: a 641x2 picture, larger than the 640x480 the game can show here",
        "/12-RESPAWN_PIC.png: a 20x101 picture, larger than the 640x100 the game can show here",
        "/05-SND_FIRE1.bmp: position 5 holds a sound, so this must be a .wav file",
        "/06-SHIP2_PIC.bmp: damaged: it holds 100 bytes, its header speaks of 246",
        "/07-SHIP2_THRUST_PIC.bmp: damaged: it ends inside its header",
        "/08-SHOT2_PIC.bmp: damaged: its run-length pixels end before the picture does",
        "/09-SHOT2_FADE_PIC.bmp: a BMP holding a JPEG picture, a kind the builder does not "
        "read: save it as PNG",
        "/13-DECOR_00.bmp: a BMP of 2 bits a pixel, a kind the builder does not read: save it "
        "as PNG",
        "/00-SND_EXPLOSION.wav: not a WAV file that can be read",
        "/10-SND_FIRE2.wav: a WAV of format 2 (compressed), which the builder does not read: "
        "save it as PCM",
        "/02-GAME_PAL.pal: a palette of 255 colours, expected 256",
        "/03-shot.pal: position 3 holds a picture, so this must be a .bmp or .png file",
        "/40-EXTRA.bmp: position 40 is past the last one, 26",
        "/26-b.bmp: position 26 already comes from 26-a.bmp",
    };
    std::string said;
    EXPECT_EQ(1, build(&said));
    // One run has to report the whole list, so an artist can mend everything at once; a builder
    // that stopped at the first bad file would fail here.
    for (const char *p : problems)
        EXPECT_NE(std::string::npos, said.find(art + p)) << p << "\nin:\n" << said;
    EXPECT_EQ("the file from before", file_text(out));
    // No half-written file may stay beside the output either.
    EXPECT_FALSE(exists(out + ".part"));
}

// What an editor and a desktop leave beside the files, and files the
// manifest does not name, stay out of the build and are listed once; a
// file NN-NAME.ext stands in for the manifest's that is gone.
TEST_F(ArtistFiles, StrayFilesAreLeftAloneOnOneLine)
{
    const struct {
        bool manifest;
        const char *says;
    } cases[] = {
        {true, "left alone, as manifest.txt does not name them: .DS_Store "
               "25-SHIP1_PIC.bmp~ 25-mine.png notes.txt\n"},
        {false, "left alone, as not named NN-NAME.ext of a kind it takes: .DS_Store "
                "25-SHIP1_PIC.bmp~ notes.txt ship.bmp\n"},
    };
    for (const auto &c : cases) {
        // The folder is removed and exported afresh, so the second case does not meet the strays
        // of the first; --export makes the folder again.
        run("rm -rf " + art);
        ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " --export " + art));
        // Saved again as PNG, turned, in place of the exported BMP.
        ASSERT_EQ(0, run(std::string(KREL_CONVERT) + " " + art + "/06-SHIP2_PIC.bmp -flop " + art +
                         "/06-SHIP2_PIC.png"));
        // The manifest still names the BMP that is removed here, so the PNG of the same position
        // has to be taken in its place.
        std::remove((art + "/06-SHIP2_PIC.bmp").c_str());
        if (!c.manifest)
            std::remove((art + "/manifest.txt").c_str());
        write_text(art + "/25-SHIP1_PIC.bmp~", "BM an older ship");
        write_text(art + "/notes.txt", "make the ship redder\n");
        // The length is given because the text starts with zero bytes and would otherwise be
        // empty.
        write_text(art + "/.DS_Store", std::string("\0\0\0\1Bud1", 8));
        // 25-mine.png has a name the builder takes when there is no manifest and would clash with
        // the ship at position 25, so it is used just where the manifest rules it out.
        if (c.manifest)
            write_text(art + "/25-mine.png", "not even a picture");
        else
            write_text(art + "/ship.bmp", "");
        std::string said, told;
        EXPECT_EQ(0, build(&said, &told)) << said;
        // Files left alone are no error: standard error stays empty, and the note goes to standard
        // output.
        EXPECT_EQ("", said);
        EXPECT_EQ(std::string("krel_makedat: ") + art + ": " + c.says, told);
        DATAFILE *data = load_datafile(out.c_str());
        ASSERT_NE(nullptr, data);
        // Shows that neither the backup copy nor 25-mine.png took the ship's place, and that the
        // turned PNG did take its BMP's.
        expect_landed_as(data, SHIP1_PIC, art + "/25-SHIP1_PIC.bmp");
        expect_landed_as(data, SHIP2_PIC, art + "/06-SHIP2_PIC.png");
        unload_datafile(data);
    }
}

// The manifest's lines are where the problem lies when they give a
// position a type or a file of the wrong kind; the output goes unnamed.
TEST_F(ArtistFiles, AManifestLineOfTheWrongKindIsNamedWithItsFile)
{
    const struct {
        int position;
        const char *line, *file, *problem;
    } cases[] = {
        {5, "5 SND_FIRE1 SAMP 05-SND_FIRE1.bmp", "05-SND_FIRE1.bmp",
         ":7: 05-SND_FIRE1.bmp: position 5 holds a sound, so this must be a .wav file"},
        {6, "6 SHIP2_PIC SAMP 06-SHIP2_PIC.bmp", "",
         ":8: gives position 6 the type SAMP, but it holds BMP"},
        {1, "1 CREDITS BMP 01-CREDITS.bin", "",
         ":3: 01-CREDITS.bin: the type BMP does not fit its bytes: entry 1 is a picture"},
    };
    for (const auto &c : cases) {
        run("rm -rf " + art);
        ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " --export " + art));
        std::istringstream in(file_text(art + "/manifest.txt"));
        std::string manifest, line;
        // Copies the manifest and swaps the one line that starts with the wanted position. The
        // number of lines stays the same, so the line numbers in the expected messages hold.
        while (std::getline(in, line))
            manifest +=
                (line[0] != '#' && std::atoi(line.c_str()) == c.position ? c.line : line) + "\n";
        write_text(art + "/manifest.txt", manifest);
        // The export made no such file, so one is put there; otherwise the complaint could be
        // about a missing file and not about its kind.
        if (*c.file)
            write_text(art + "/" + c.file, "BM");
        std::string said;
        EXPECT_EQ(1, build(&said)) << c.line;
        EXPECT_NE(std::string::npos, said.find(art + "/manifest.txt" + c.problem)) << said;
        // The problem lies in the input, so a message that names the output would point the artist
        // to the wrong file.
        EXPECT_EQ(std::string::npos, said.find(out)) << said;
        EXPECT_FALSE(exists(out));
    }
}

TEST_F(ArtistFiles, ExportAndFromNameWhatTheyCannotRead)
{
    // Given a datafile after the folder, --export reads that one, and this one is plain text that
    // Allegro cannot open as a packfile.
    write_text(root + "/junk.dat", "not a datafile");
    std::string err = root + "/err.txt";
    EXPECT_EQ(
        1, run(std::string(KREL_MAKEDAT) + " --export " + art + " " + root + "/junk.dat 2>" + err));
    EXPECT_NE(std::string::npos, file_text(err).find(root + "/junk.dat: not a packfile"))
        << file_text(err);
    // The export failed before it wrote a manifest, so the folder cannot pass for a finished
    // export.
    EXPECT_FALSE(exists(art + "/manifest.txt"));

    // The input folder does not exist; the message must carry the system's own reason, and no
    // output may be started.
    EXPECT_EQ(1, run(std::string(KREL_MAKEDAT) + " --from " + root + "/none " + out + " 2>" + err));
    EXPECT_NE(std::string::npos, file_text(err).find(root + "/none: No such file or directory"));
    EXPECT_FALSE(exists(out));
}

} // namespace
