// Files are named NN-NAME.EXT by position, as the export writes them, so
// that an artist may drop in any subset. Colour 0 is transparent: in a
// picture whose palette is not the game's, and in a true-colour one, the
// colour of entry 0 (and Allegro's magenta mask, and a PNG's see-through
// pixels) become 0, every other colour the nearest of 1 to 255.
#include "artist_files.h"

#include <allegro.h>
#include <dirent.h>
#include <loadpng.h>
#include <samplerate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "data/resource_check.h"
#include "data/resources.h"
#include "game_resources.h"
#include "picture_files.h"
#include "sound_files.h"

const char MANIFEST_NAME[] = "manifest.txt";

namespace {

// The picture of the palette's colours is for looking at; the .pal file
// beside it is what comes back in.
const char COLOURS_SUFFIX[] = ".colours.bmp";
// Each colour is a square of 16 pixels in a grid of 16 by 16, so the picture is 256 pixels wide
// and high.
const int SWATCH = 16;

// The screen the game draws on, and the respawn prompt's room above the
// bottom edge.
const int SCREEN_WIDTH = 640;
const int SCREEN_HEIGHT = 480;
const int RESPAWN_HEIGHT = 100;

// The resource file keeps a sample's rate in 16 bits; faster sounds are
// resampled to the fastest common rate below that.
const int MIN_RATE = 8000;
const int MAX_RATE = 384000;
const int MAX_KEPT_RATE = 65535;
const int RESAMPLED_RATE = 48000;

// Six bits of the palette to eight, so that eight back to six is exact.
int to_8_bits(int v)
{
    // The top two bits are repeated at the bottom, so that the range is filled: 63 becomes 252 | 3
    // = 255, and 32 becomes 128 | 2 = 130. Shifting right by two gives 63 and 32 again, as
    // read_palette does.
    return v << 2 | v >> 4;
}

// The type's four letters, highest byte first, without the spaces that pad a short one. type_of_id
// turns the text back into the number.
std::string type_id(int type)
{
    std::string id;
    for (int shift = 24; shift >= 0; shift -= 8)
        id += (char)((unsigned)type >> shift & 0xFF);
    while (!id.empty() && id.back() == ' ')
        id.pop_back();
    return id;
}

std::string entry_name(const DATAFILE *d)
{
    const char *name = get_datafile_property(d, DAT_NAME);
    std::string safe = name && *name ? name : "ENTRY";
    for (char &c : safe)
        if (!std::isalnum((unsigned char)c) && c != '_')
            c = '_';
    return safe;
}

// At least two digits: 7 gives "07-" and 123 gives "123-". sources_by_name reads the number back
// up to the dash.
std::string position_stem(int index, const std::string &name)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", index);
    return number + name;
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing writes out what is still buffered, so the stream is tested after it and a full disk
    // shows as a failure.
    out.close();
    return out ? 0 : -1;
}

// An entry's chunk as the file holds it, for objects without a file
// format of their own.
int read_raw_entry(const char *path, int index, std::string *bytes)
{
    // F_READ_PACKED takes a compressed file as well as a plain one. Only objects advance c;
    // properties stand between them and must not count, or index would no longer agree with the
    // position in the loaded array.
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f)
        return -1;
    int result = -1;
    if (pack_mgetl(f) == DAT_MAGIC) {
        long count = pack_mgetl(f);
        for (long c = 0; f && c < count && c <= index;) {
            long type = pack_mgetl(f);
            if (type == DAT_PROPERTY) {
                // A property is its name's id, its size and then its bytes: the id is read and
                // dropped, and the size says how far to skip.
                pack_mgetl(f);
                pack_fseek(f, pack_mgetl(f));
                continue;
            }
            // While the chunk is open, reading goes through it and not through f.
            PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
            if (!chunk)
                break;
            if (c == index) {
                bytes->resize(chunk->normal.todo);
                if (pack_fread(&(*bytes)[0], (long)bytes->size(), chunk) == (long)bytes->size())
                    result = 0;
            }
            // Closing the chunk skips whatever was not read and hands back the parent file, so the
            // next pass starts at the next entry even when this one was passed over.
            f = pack_fclose_chunk(chunk);
            c++;
        }
    }
    if (f)
        pack_fclose(f);
    return result;
}

// Allegro reads WAV but has no writer for it: PCM, 8-bit unsigned or
// 16-bit signed little-endian, as every sound editor reads it.
int save_wav(const char *path, SAMPLE *s)
{
    PACKFILE *f = pack_fopen(path, F_WRITE);
    if (!f)
        return -1;
    // len counts frames, not values: a stereo sample of 1000 frames in 16 bits has 1000 * 2 * 2 =
    // 4000 bytes.
    int channels = s->stereo ? 2 : 1;
    int bytes = s->bits / 8;
    long data_bytes = (long)s->len * channels * bytes;
    pack_fputs("RIFF", f);
    // The size leaves out "RIFF" and itself: 4 bytes for "WAVE", 8 + 16 for the format chunk and 8
    // for the data chunk's head make 36.
    pack_iputl(36 + data_bytes, f);
    pack_fputs("WAVEfmt ", f);
    pack_iputl(16, f);
    // Format 1 is plain PCM.
    pack_iputw(1, f);
    pack_iputw(channels, f);
    pack_iputl(s->freq, f);
    pack_iputl(s->freq * channels * bytes, f);
    pack_iputw(channels * bytes, f);
    pack_iputw(s->bits, f);
    pack_fputs("data", f);
    pack_iputl(data_bytes, f);
    if (s->bits == 8) {
        pack_fwrite(s->data, data_bytes, f);
    } else {
        // Allegro keeps 16-bit samples unsigned.
        const unsigned short *data = (const unsigned short *)s->data;
        // Flipping the top bit turns unsigned into signed: the middle, 0x8000, becomes 0, and 0
        // becomes -32768. pack_iputw writes the low byte first on any machine.
        for (unsigned long i = 0; i < s->len * channels; i++)
            pack_iputw(data[i] ^ 0x8000, f);
    }
    // The error flag is read while f is still open. The close comes first in the next condition,
    // so it runs even after an error, and its own failure counts too.
    bool failed = pack_ferror(f) != 0;
    return pack_fclose(f) != 0 || failed ? -1 : 0;
}

int save_palette_files(const std::string &stem, const RGB *pal)
{
    // The text format has eight bits a colour, so the six-bit values are widened here and narrowed
    // again by read_palette without loss.
    std::ostringstream jasc;
    jasc << "JASC-PAL\r\n0100\r\n" << PAL_SIZE << "\r\n";
    for (int c = 0; c < PAL_SIZE; c++)
        jasc << to_8_bits(pal[c].r) << ' ' << to_8_bits(pal[c].g) << ' ' << to_8_bits(pal[c].b)
             << "\r\n";
    if (write_bytes(stem + ".pal", jasc.str()))
        return -1;
    BITMAP *swatches = create_bitmap_ex(8, 16 * SWATCH, 16 * SWATCH);
    if (!swatches)
        return -1;
    // Colour c is in column c % 16 and row c / 16: colour 200 is in column 8, row 12, from pixel
    // 128,192. rectfill includes its last row and column, hence the - 1.
    for (int c = 0; c < PAL_SIZE; c++)
        rectfill(swatches, c % 16 * SWATCH, c / 16 * SWATCH, c % 16 * SWATCH + SWATCH - 1,
                 c / 16 * SWATCH + SWATCH - 1, c);
    int failed = save_bmp((stem + COLOURS_SUFFIX).c_str(), swatches, pal);
    destroy_bitmap(swatches);
    return failed;
}

// One object into files in dir; the names it wrote go to *files.
int export_entry(const char *path, const DATAFILE *d, int index, const RGB *pal,
                 const std::string &dir, std::string *files)
{
    std::string stem = position_stem(index, entry_name(d));
    // Gives the full path and, on the way, adds the bare name to *files for the manifest. The name
    // is noted before the writing, so a failed write can still be reported by its file.
    auto name = [&](const char *ext) {
        *files += (files->empty() ? "" : " ") + stem + ext;
        return dir + "/" + stem + ext;
    };
    switch (d->type) {
    case DAT_BITMAP:
        return save_bmp(name(".bmp").c_str(), (BITMAP *)d->dat, pal);
    case DAT_RLE_SPRITE: {
        const RLE_SPRITE *s = (const RLE_SPRITE *)d->dat;
        BITMAP *b = create_bitmap_ex(s->color_depth, s->w, s->h);
        if (!b)
            return -1;
        // draw_rle_sprite leaves transparent pixels untouched, so the bitmap must already hold the
        // mask colour there; otherwise they would keep whatever the new memory contained.
        clear_to_color(b, bitmap_mask_color(b));
        draw_rle_sprite(b, s, 0, 0);
        int failed = save_bmp(name(".bmp").c_str(), b, pal);
        destroy_bitmap(b);
        return failed;
    }
    case DAT_SAMPLE:
        return save_wav(name(".wav").c_str(), (SAMPLE *)d->dat);
    case DAT_PALETTE:
        // These two calls are for the names they add to *files; save_palette_files makes the same
        // paths from the stem.
        name(".pal");
        name(COLOURS_SUFFIX);
        return save_palette_files(dir + "/" + stem, (const RGB *)d->dat);
    }
    std::string bytes;
    // The loaded object may differ from its bytes in the file, so the file is read again. Only for
    // plain data are the loaded bytes an equal substitute; for other types a failed read is a
    // failure.
    if (read_raw_entry(path, index, &bytes)) {
        if (d->type != DAT_DATA)
            return -1;
        bytes.assign((const char *)d->dat, d->size);
    }
    return write_bytes(name(".bin"), bytes);
}

// The game's colours in eight bits, and the nearest of 1 to 255 to any colour.
struct COLOUR_MATCH {
    int rgb[PAL_SIZE][3];
    // Answers already worked out, keyed by the 24-bit colour, so that each colour of a picture is
    // searched for once. They hold for one palette only: start_match does not empty the map, so a
    // COLOUR_MATCH must not be reused for another palette.
    std::map<int, int> found;
};

void start_match(COLOUR_MATCH *m, const RGB *game)
{
    for (int c = 0; c < PAL_SIZE; c++) {
        m->rgb[c][0] = to_8_bits(game[c].r);
        m->rgb[c][1] = to_8_bits(game[c].g);
        m->rgb[c][2] = to_8_bits(game[c].b);
    }
}

int game_colour(COLOUR_MATCH *m, int r, int g, int b)
{
    // Tested before the search, which starts at 1 and so could never give transparent.
    if ((r == m->rgb[0][0] && g == m->rgb[0][1] && b == m->rgb[0][2]) ||
        (r == 255 && g == 0 && b == 255))
        return 0;
    // One byte for each part: 255, 128, 0 gives 0xFF8000.
    int key = r << 16 | g << 8 | b;
    auto known = m->found.find(key);
    if (known != m->found.end())
        return known->second;
    int best = 1;
    // -1 stands for no distance yet, so the first colour is taken whatever its distance. After
    // that only a smaller one wins, and of two equally near colours the lower number is kept.
    long best_distance = -1;
    for (int c = 1; c < PAL_SIZE; c++) {
        long dr = r - m->rgb[c][0], dg = g - m->rgb[c][1], db = b - m->rgb[c][2];
        long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = c;
            best_distance = distance;
        }
    }
    m->found[key] = best;
    return best;
}

// The filler byte is left out, since it has no part in the colour.
bool same_palette(const RGB *a, const RGB *b)
{
    for (int c = 0; c < PAL_SIZE; c++)
        if (a[c].r != b[c].r || a[c].g != b[c].g || a[c].b != b[c].b)
            return false;
    return true;
}

// The picture in the game's colours, as an 8-bit bitmap.
BITMAP *in_game_colours(BITMAP *in, const RGB *file_pal, const RGB *game, bool alpha)
{
    // The caller owns the result and keeps in. Null means there was no memory for it.
    BITMAP *out = create_bitmap_ex(8, in->w, in->h);
    if (!out)
        return nullptr;
    int depth = bitmap_color_depth(in);
    // With equal palettes the numbers are copied as they are. A search by colour would merge two
    // entries of the same colour into one, and could change pixels that nobody edited.
    if (depth == 8 && same_palette(file_pal, game)) {
        blit(in, out, 0, 0, 0, 0, in->w, in->h);
        return out;
    }
    COLOUR_MATCH match;
    start_match(&match, game);
    for (int y = 0; y < in->h; y++)
        for (int x = 0; x < in->w; x++) {
            // In an 8-bit picture this is a place in the file's palette; in the others it is the
            // colour itself, packed by depth. Transparency is all or nothing in the game, so alpha
            // is cut in the middle: 127 becomes colour 0, 128 is matched as if solid.
            int p = getpixel(in, x, y);
            int colour;
            if (depth == 8)
                colour = game_colour(&match, to_8_bits(file_pal[p].r), to_8_bits(file_pal[p].g),
                                     to_8_bits(file_pal[p].b));
            else if (alpha && geta32(p) < 128)
                colour = 0;
            else
                colour = game_colour(&match, getr_depth(depth, p), getg_depth(depth, p),
                                     getb_depth(depth, p));
            out->line[y][x] = colour;
        }
    return out;
}

// "07-SHIP.PNG" gives "png", and a name without a dot gives "". Only the last dot counts.
std::string lower_extension(const std::string &file)
{
    size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
    for (char &c : ext)
        c = (char)std::tolower((unsigned char)c);
    return ext;
}

bool ends_with(const std::string &s, const char *tail)
{
    // The length is compared first, since s.size() - n would wrap for a shorter s.
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string size_text(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// What one file turns into, or why it cannot.
struct IMPORT {
    // The two references are not copies: path and file must live as long as the IMPORT, as they do
    // within one pass of the loop in import_resources.
    const std::string &path;
    const std::string &file;
    const RGB *game_pal;
    // Set by a reader that returns null; import_resources reports it and keeps the old object.
    std::string problem;
    std::string note; // for the user, when the file came in other than it is
};

// "" when the file's extension is one the position takes; otherwise what
// the position holds and takes.
std::string kind_problem(int position, const std::string &file)
{
    std::string ext = lower_extension(file);
    const char *holds, *takes;
    // A position with no fixed type falls to the default and takes any extension, since its bytes
    // go in unread. The other cases set both holds and takes before they reach the message.
    switch (expected_type(position)) {
    case DAT_BITMAP:
    case DAT_RLE_SPRITE:
        if (ext == "bmp" || ext == "png")
            return "";
        holds = "a picture", takes = "a .bmp or .png file";
        break;
    case DAT_SAMPLE:
        if (ext == "wav")
            return "";
        holds = "a sound", takes = "a .wav file";
        break;
    case DAT_PALETTE:
        if (ext == "pal")
            return "";
        holds = "the palette", takes = "a JASC .pal file";
        break;
    default:
        return "";
    }
    return "position " + std::to_string(position) + " holds " + holds + ", so this must be " +
           takes;
}

const void *read_picture(IMPORT *im, int position)
{
    bool png = lower_extension(im->file) == "png";
    int w, h;
    // The size is looked up before the picture is loaded, so one that is too large is turned away
    // without decoding it.
    if (!(im->problem = picture_file_size(im->path, png, &w, &h)).empty())
        return nullptr;
    // The respawn prompt has a lower limit than the rest: 640x100 fits, 640x101 does not.
    int max_h = position == RESPAWN_PIC ? RESPAWN_HEIGHT : SCREEN_HEIGHT;
    if (w > SCREEN_WIDTH || h > max_h) {
        im->problem = "a " + size_text(w, h) + " picture, larger than the " +
                      size_text(SCREEN_WIDTH, max_h) + " the game can show here";
        return nullptr;
    }
    PALETTE file_pal;
    bool alpha = false;
    BITMAP *in;
    if (png) {
        in = load_png(im->path.c_str(), file_pal);
        // A PNG loaded at 32 bits carries alpha; at other depths there is none to look at.
        alpha = in && bitmap_color_depth(in) == 32;
        if (!in)
            im->problem = "not a PNG picture that can be read: damaged, or of a kind loadpng "
                          "does not read";
    } else {
        in = load_bmp_picture(im->path, file_pal, &alpha, &im->problem);
    }
    if (!in)
        return nullptr;
    BITMAP *out = in_game_colours(in, file_pal, im->game_pal, alpha);
    // Freed before out is tested, so that both ways on release it.
    destroy_bitmap(in);
    if (!out) {
        im->problem = "out of memory";
        return nullptr;
    }
    // The object has to be of the kind its entry's type names: the bitmap itself, or a sprite made
    // from it, after which the bitmap is no longer needed.
    if (expected_type(position) == DAT_BITMAP)
        return out;
    RLE_SPRITE *sprite = get_rle_sprite(out);
    destroy_bitmap(out);
    return sprite;
}

// Allegro keeps samples unsigned; as -1 to 1 and back.
float sample_value(const SAMPLE *s, unsigned long i)
{
    // In 8 bits, 128 is silence and gives 0, 0 gives -1, and 255 gives 127 / 128, just under 1.
    if (s->bits == 8)
        return (((const unsigned char *)s->data)[i] - 128) / 128.0f;
    return (((const unsigned short *)s->data)[i] - 32768) / 32768.0f;
}

void set_sample_value(SAMPLE *s, unsigned long i, float v)
{
    // The inverse of sample_value. Filtering can overshoot the range, so the result is clamped:
    // 1.0 in 8 bits would be 128 + 128 = 256, which as a byte would wrap to 0, and is held at 255.
    long scale = s->bits == 8 ? 128 : 32768;
    long u = std::clamp(std::lrint(v * scale) + scale, 0L, 2 * scale - 1);
    if (s->bits == 8)
        ((unsigned char *)s->data)[i] = (unsigned char)u;
    else
        ((unsigned short *)s->data)[i] = (unsigned short)u;
}

// The mono sound at RESAMPLED_RATE, of the same bits.
SAMPLE *resampled(const SAMPLE *mono)
{
    std::vector<float> in(mono->len);
    for (unsigned long i = 0; i < mono->len; i++)
        in[i] = sample_value(mono, i);
    double ratio = (double)RESAMPLED_RATE / mono->freq;
    // Rounded up and one more, so that the converter has room for its last frame: 96000 frames at
    // 96000 Hz have a ratio of 0.5 and get 48001 places. The sample is then made as long as
    // output_frames_gen says, not as long as this buffer.
    std::vector<float> out((size_t)std::ceil(mono->len * ratio) + 1);
    SRC_DATA job = {};
    job.data_in = in.data();
    job.input_frames = (long)in.size();
    job.data_out = out.data();
    job.output_frames = (long)out.size();
    job.src_ratio = ratio;
    // The 1 is the number of channels, which is why the input must be mono. The caller still owns
    // it after success and after failure.
    if (src_simple(&job, SRC_SINC_BEST_QUALITY, 1) != 0 || job.output_frames_gen <= 0)
        return nullptr;
    SAMPLE *s = create_sample(mono->bits, FALSE, RESAMPLED_RATE, job.output_frames_gen);
    if (s)
        for (long i = 0; i < job.output_frames_gen; i++)
            set_sample_value(s, i, out[i]);
    return s;
}

// Mono, of the file's own rate, which the game plays as it is; but at
// most MAX_KEPT_RATE.
const void *read_sound(IMPORT *im)
{
    SAMPLE *out = load_wav_sound(im->path, &im->problem);
    // Both limits are themselves allowed.
    if (out && (out->freq < MIN_RATE || out->freq > MAX_RATE)) {
        im->problem = "a sound at " + std::to_string(out->freq) + " Hz, outside " +
                      std::to_string(MIN_RATE) + " to " + std::to_string(MAX_RATE);
        destroy_sample(out);
        return nullptr;
    }
    // 65535 Hz is kept as it is; 96000 Hz goes down to 48000.
    if (out && out->freq > MAX_KEPT_RATE) {
        SAMPLE *slower = resampled(out);
        if (slower)
            im->note = "a sound at " + std::to_string(out->freq) + " Hz, resampled to " +
                       std::to_string(RESAMPLED_RATE) + " Hz, since the resource file holds " +
                       "rates up to " + std::to_string(MAX_KEPT_RATE) + " Hz";
        else
            im->problem = "cannot resample it to " + std::to_string(RESAMPLED_RATE) + " Hz";
        // The message above reads out->freq, so the original is freed after it. It goes in either
        // case, and out is null when resampling failed.
        destroy_sample(out);
        out = slower;
    }
    return out;
}

// JASC-PAL, 0100, the count, then one "r g b" of 0-255 a colour.
const void *read_palette(IMPORT *im)
{
    // Reading with >> skips any white space, so both kinds of line ending will do.
    std::ifstream in(im->path);
    std::string magic, version;
    int count = 0;
    if (!(in >> magic >> version >> count) || magic != "JASC-PAL") {
        im->problem = "not a JASC palette: it must start with JASC-PAL, 0100 and the count";
        return nullptr;
    }
    if (count != PAL_SIZE) {
        im->problem = "a palette of " + std::to_string(count) + " colours, expected 256";
        return nullptr;
    }
    // Handed to the caller on success, freed here when a colour is wrong.
    RGB *pal = new RGB[PAL_SIZE];
    for (int c = 0; c < PAL_SIZE; c++) {
        int v[3];
        // The numbers are looked at only if all three were read, since || stops at the first
        // failure.
        if (!(in >> v[0] >> v[1] >> v[2]) || *std::min_element(v, v + 3) < 0 ||
            *std::max_element(v, v + 3) > 255) {
            im->problem = "colour " + std::to_string(c) + " is not three numbers of 0 to 255";
            delete[] pal;
            return nullptr;
        }
        // Eight bits to the six of Allegro's palette: 255 gives 63, and so do 252 to 254.
        pal[c].r = v[0] >> 2;
        pal[c].g = v[1] >> 2;
        pal[c].b = v[2] >> 2;
        pal[c].filler = 0;
    }
    return pal;
}

// A file to take in, and where it was named when the manifest names it.
struct SOURCE {
    // Already checked to be below the number of objects, so import_resources can use it as an
    // index.
    int position;
    std::string file;
    std::string line; // "DIR/manifest.txt:N", or "" when named by its position
    int type;         // that the manifest gives, for raw bytes
};

int type_of_id(std::string id)
{
    // A short type is padded with spaces to its four letters. read_manifest refuses longer ones
    // before they get here, where they would be cut.
    id.resize(4, ' ');
    return DAT_ID(id[0], id[1], id[2], id[3]);
}

// The manifest's lines: position, name, type and the files that hold it.
// The files it names at their positions, those that are in the directory
// (names, as readdir gives them, hold no '/').
void read_manifest(const std::string &dir, const std::vector<std::string> &names, int count,
                   std::vector<SOURCE> *sources, std::set<std::string> *named,
                   std::vector<std::string> *problems)
{
    std::ifstream in(dir + "/" + MANIFEST_NAME);
    std::string text;
    std::map<int, std::string> given;
    // Every line counts, blank ones and comments too, so that N in a message is the line an editor
    // shows.
    for (int number = 1; std::getline(in, text); number++) {
        std::string line = dir + "/" + MANIFEST_NAME + ":" + std::to_string(number);
        std::istringstream fields(text);
        std::string position_text, name, id, file;
        if (!(fields >> position_text) || position_text[0] == '#')
            continue;
        int position = -1;
        // Digits only and at most four of them, so std::stoi can neither throw nor overflow. "12a"
        // leaves the position at -1 and is reported below.
        if (position_text.find_first_not_of("0123456789") == std::string::npos &&
            position_text.size() < 5)
            position = std::stoi(position_text);
        if (position < 0 || !(fields >> name >> id) || id.size() > 4) {
            problems->push_back(line + ": not a position, a name, a type of up to four letters "
                                       "and files");
            continue;
        }
        if (position >= count) {
            problems->push_back(line + ": position " + std::to_string(position) +
                                " is past the last one, " + std::to_string(count - 1));
            continue;
        }
        // 0 means the position has no fixed type, and the manifest's own is taken.
        int wanted = expected_type(position);
        if (wanted && type_of_id(id) != wanted) {
            problems->push_back(line + ": gives position " + std::to_string(position) +
                                " the type " + id + ", but it holds " + type_id(wanted));
            continue;
        }
        while (fields >> file) {
            // Noted before the checks: a file the manifest names is not taken a second time by its
            // own name, even when it is refused here. A named file that is not in the directory is
            // passed over without a problem, which leaves its position free for sources_by_name.
            named->insert(file);
            if (ends_with(file, COLOURS_SUFFIX) ||
                std::find(names.begin(), names.end(), file) == names.end())
                continue;
            std::string kind = kind_problem(position, file);
            if (!kind.empty())
                problems->push_back(line + ": " + file + ": " + kind);
            else if (given.count(position))
                problems->push_back(line + ": " + file + ": position " + std::to_string(position) +
                                    " already comes from " + given[position]);
            else {
                // The first usable file takes the position; a second one, on this line or a later
                // one, is a problem.
                given[position] = file;
                sources->push_back({position, file, line, type_of_id(id)});
            }
        }
    }
}

// Each file NN-NAME.ext of a kind the builder reads holds position NN,
// unless the manifest's file for NN is there (held).
void sources_by_name(const std::string &dir, const std::vector<std::string> &names, int count,
                     const std::set<int> &held, std::vector<SOURCE> *sources,
                     std::vector<std::string> *problems)
{
    std::map<int, std::string> given;
    for (const std::string &file : names) {
        size_t digits = 0;
        while (digits < file.size() && std::isdigit((unsigned char)file[digits]))
            digits++;
        std::string ext = lower_extension(file);
        // One to four digits and then a dash, so "07-SHIP.bmp" counts and "7SHIP.bmp" does not.
        // The limit also keeps std::stoi in range. When the whole name is digits, file[digits] is
        // the string's closing zero.
        if (digits == 0 || digits > 4 || file[digits] != '-' || ends_with(file, COLOURS_SUFFIX) ||
            (ext != "bmp" && ext != "png" && ext != "wav" && ext != "pal" && ext != "bin"))
            continue;
        std::string path = dir + "/" + file;
        int position = std::stoi(file.substr(0, digits));
        std::string kind = kind_problem(position, file);
        // Comes before the problems, so that a spare file for a position the manifest has filled
        // is not an error.
        if (held.count(position))
            continue;
        if (position >= count)
            problems->push_back(path + ": position " + std::to_string(position) +
                                " is past the last one, " + std::to_string(count - 1));
        else if (!kind.empty())
            problems->push_back(path + ": " + kind);
        else if (given.count(position))
            problems->push_back(path + ": position " + std::to_string(position) +
                                " already comes from " + given[position]);
        else {
            // The names come sorted, so of two files for one position the first in that order is
            // taken and the other reported.
            given[position] = file;
            sources->push_back({position, file, "", DAT_DATA});
        }
    }
}

// Bytes that the manifest gives a type must load as that type: checked in
// a file of their own, so that the problem names the manifest's line and
// the file, not the output.
void check_typed_bytes(const std::vector<SOURCE> &sources,
                       const std::vector<DATAFILE_OBJECT> &objects,
                       std::vector<std::string> *problems)
{
    // Without bytes of a given type there is nothing to try, and no temporary file is made.
    if (std::none_of(sources.begin(), sources.end(), [](const SOURCE &f) {
            return !expected_type(f.position) && f.type != DAT_DATA;
        }))
        return;
    char path[] = "/tmp/krel-makedat-XXXXXX";
    // mkstemp replaces the X's in path and creates the file. The descriptor is closed straight
    // away, since the writing and checking below go by the path.
    int fd = mkstemp(path);
    if (fd < 0) {
        problems->push_back(std::string("cannot make a file in /tmp: ") + std::strerror(errno));
        return;
    }
    close(fd);
    std::string reason;
    // A reason is tied to its source by its opening words. The space after the number matters:
    // without it position 1 would also match a reason about entry 12.
    if (write_datafile(path, objects, &reason) == 0 && check_datafile(path, &reason) != 0)
        for (const SOURCE &f : sources)
            if (!expected_type(f.position) && f.type != DAT_DATA &&
                reason.rfind("entry " + std::to_string(f.position) + " ", 0) == 0)
                problems->push_back(f.line + ": " + f.file + ": the type " + type_id(f.type) +
                                    " does not fit its bytes: " + reason);
    std::remove(path);
}

// stat follows links, so a link to a file counts as one; directories, "." and ".." among them, do
// not.
bool is_regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

int export_resources(const char *path, const std::string &dir, std::vector<std::string> *problems)
{
    std::string reason;
    if (check_datafile(path, &reason) != 0) {
        problems->push_back(std::string(path) + ": " + reason);
        return 1;
    }
    DATAFILE *data = load_datafile(path);
    if (!data) {
        problems->push_back(std::string(path) + ": load_datafile cannot read it");
        return 1;
    }
    // Points into data, so it is good only until unload_datafile.
    const RGB *pal = (const RGB *)data[GAME_PAL].dat;
    std::ostringstream manifest;
    manifest << "# position name type files: " << path << "\n";
    for (int i = 0; data[i].type != DAT_END; i++) {
        std::string files;
        // A failed entry is reported and the rest are still written, as is its line in the
        // manifest.
        if (export_entry(path, &data[i], i, pal, dir, &files))
            problems->push_back(dir + ": cannot write entry " + std::to_string(i) + " (" +
                                (files.empty() ? type_id(data[i].type) : files) + ")");
        manifest << i << ' ' << entry_name(&data[i]) << ' ' << type_id(data[i].type) << ' ' << files
                 << "\n";
    }
    unload_datafile(data);
    if (write_bytes(dir + "/" + MANIFEST_NAME, manifest.str()))
        problems->push_back(dir + "/" + MANIFEST_NAME + ": cannot write it");
    // Judged by the whole list, so a caller that passes in old problems gets 1 whatever happens
    // here.
    return problems->empty() ? 0 : 1;
}

int import_resources(const std::string &dir, std::vector<DATAFILE_OBJECT> *objects,
                     std::deque<std::string> *raw, std::vector<std::string> *problems,
                     std::vector<std::string> *notes)
{
    DIR *d = opendir(dir.c_str());
    if (!d) {
        problems->push_back(dir + ": " + std::strerror(errno));
        return 1;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (is_regular_file(dir + "/" + e->d_name))
            names.push_back(e->d_name);
    closedir(d);
    // readdir gives no fixed order; sorting makes the messages, and the choice between two files
    // for one position, the same on every run.
    std::sort(names.begin(), names.end());

    // Each file's position: as the manifest names it, and by a name
    // NN-NAME.ext, which stands in for a file the manifest names that is
    // gone (as when a BMP is saved again as PNG).
    std::vector<SOURCE> sources;
    bool manifest = std::find(names.begin(), names.end(), MANIFEST_NAME) != names.end();
    std::set<std::string> named;
    // The manifest goes first, since held and named, which decide what may be taken by name, come
    // from it.
    if (manifest)
        read_manifest(dir, names, (int)objects->size(), &sources, &named, problems);
    std::set<int> held;
    for (const SOURCE &f : sources)
        held.insert(f.position);
    std::vector<std::string> unnamed;
    for (const std::string &file : names)
        if (!named.count(file))
            unnamed.push_back(file);
    sources_by_name(dir, unnamed, (int)objects->size(), held, &sources, problems);
    // The palette's first, since pictures are mapped onto it.
    std::stable_partition(sources.begin(), sources.end(),
                          [](const SOURCE &f) { return f.position == GAME_PAL; });

    // Files that became no source and that the manifest does not mention. They are a note and not
    // a problem, so they do not fail the import.
    std::string left_alone;
    for (const std::string &file : names)
        if (file != MANIFEST_NAME && !ends_with(file, COLOURS_SUFFIX) && !named.count(file) &&
            std::none_of(sources.begin(), sources.end(),
                         [&](const SOURCE &f) { return f.file == file; }))
            left_alone += " " + file;
    if (!left_alone.empty())
        notes->push_back(dir + ": left alone, as " +
                         (manifest ? std::string(MANIFEST_NAME) + " does not name them"
                                   : std::string("not named NN-NAME.ext of a kind it takes")) +
                         ":" + left_alone);

    // Otherwise Allegro may change a picture's depth while loading it, and in_game_colours would
    // lose the alpha or the palette numbers it looks at.
    set_color_conversion(COLORCONV_NONE);
    const RGB *game_pal = (const RGB *)(*objects)[GAME_PAL].object;
    for (const SOURCE &source : sources) {
        int position = source.position;
        const std::string &file = source.file;
        std::string path = dir + "/" + file;
        DATAFILE_OBJECT &o = (*objects)[position];
        IMPORT im = {path, file, game_pal, "", ""};
        // Starts as a copy, so that the type and name stay when only the object changes. The old
        // object is left alone until a new one has been read.
        DATAFILE_OBJECT replacement = o;
        switch (expected_type(position)) {
        case DAT_BITMAP:
        case DAT_RLE_SPRITE:
            replacement.object = read_picture(&im, position);
            break;
        case DAT_SAMPLE:
            replacement.object = read_sound(&im);
            break;
        case DAT_PALETTE:
            replacement.object = read_palette(&im);
            break;
        default: {
            // The entry points at the string's own bytes and does not copy them. A deque leaves
            // its elements in place as it grows at the end, where a vector could move them, so
            // earlier pointers stay good; raw must outlive objects.
            raw->push_back(file_text(path));
            replacement = {source.type, o.name, raw->back().data(), (long)raw->back().size(), true};
        }
        }
        // The loop goes on after a bad file, so that one run names them all.
        if (!replacement.object) {
            problems->push_back(path + ": " + im.problem);
            continue;
        }
        if (!im.note.empty())
            notes->push_back(path + ": " + im.note);
        // Only now, with the replacement at hand, is the old object let go.
        free_resource(&o);
        o = replacement;
        // The old palette has just been freed, so the pointer must move to the new one before the
        // next picture is matched.
        if (position == GAME_PAL)
            game_pal = (const RGB *)o.object;
    }
    // Left until all the files came in, since the trial file is written from the complete set of
    // objects.
    if (problems->empty())
        check_typed_bytes(sources, *objects, problems);
    return problems->empty() ? 0 : 1;
}
