// The harness's file formats: PNG out, 8-bit BMP and the WAV stream in.
#include "harness.h"

#include "png_writer.h"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace e2e {

// Compares the red, green and blue bytes one by one and ignores the top byte. The tolerance is
// inclusive: at 8, 0x100000 matches 0x180000 (16 against 24) but not 0x190000.
bool same_colour(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

// The rectangle is clipped to the picture, so whatever part of it lies outside adds nothing to the
// count.
int count_colour(const Image &image, int x, int y, int w, int h, uint32_t colour, int tolerance)
{
    int count = 0;
    for (int py = std::max(y, 0); py < std::min(y + h, image.h); py++)
        for (int px = std::max(x, 0); px < std::min(x + w, image.w); px++)
            count += same_colour(image.at(px, py), colour, tolerance);
    return count;
}

bool save_png(const Image &image, const std::string &path)
{
    return save_png_rgb(path.c_str(), image.w, image.h, image.pixels.data()) == 0;
}

// Reads a little-endian number from its highest byte down: the bytes 36 04 (hex) give 0x0436,
// 1078. The caller must have checked that at + bytes lies within d.
static uint32_t le(const std::string &d, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
}

// False also means a file still being written, which fails a size check, so a caller can poll
// until the picture is whole. On failure *bmp may already hold some of the header's values.
bool load_bmp8(const std::string &path, Bmp8 *bmp)
{
    std::string d = read_file(path);
    if (d.size() < 54 || d.compare(0, 2, "BM") != 0)
        return false;
    uint32_t pixels_at = le(d, 10, 4), info_size = le(d, 14, 4);
    int32_t height = static_cast<int32_t>(le(d, 22, 4));
    bmp->w = static_cast<int>(le(d, 18, 4));
    bmp->h = std::abs(height);
    bmp->bits = static_cast<int>(le(d, 28, 2));
    uint32_t compression = le(d, 30, 4);
    bmp->colours = static_cast<int>(le(d, 46, 4));
    // A colour count of 0 in the header stands for the full palette of the bit depth.
    if (bmp->colours == 0 && bmp->bits == 8)
        bmp->colours = 256;
    if (bmp->bits != 8 || compression != 0 || bmp->colours > 256)
        return false;
    size_t palette_at = 14 + info_size;
    // Rows are padded to a multiple of 4 bytes: a width of 641 takes 644.
    size_t stride = (size_t(bmp->w) + 3) / 4 * 4;
    if (d.size() < palette_at + 4 * size_t(bmp->colours) || d.size() < pixels_at + stride * bmp->h)
        return false;

    bmp->palette.clear();
    for (int i = 0; i < bmp->colours; i++) {
        size_t at = palette_at + 4 * size_t(i);
        // A palette entry is stored blue, green, red and a spare byte.
        bmp->palette.push_back(le(d, at + 2, 1) << 16 | le(d, at + 1, 1) << 8 | le(d, at, 1));
    }
    bmp->index.assign(size_t(bmp->w) * bmp->h, 0);
    for (int y = 0; y < bmp->h; y++) {
        // A positive height means the rows are stored bottom up, a negative one top down; index is
        // top down either way.
        int file_row = height > 0 ? bmp->h - 1 - y : y;
        for (int x = 0; x < bmp->w; x++)
            bmp->index[size_t(y) * bmp->w + x] =
                static_cast<uint8_t>(d[pixels_at + stride * file_row + x]);
    }
    return true;
}

Image Bmp8::to_image() const
{
    Image image;
    image.w = w;
    image.h = h;
    for (uint8_t i : index)
        image.pixels.push_back(i < palette.size() ? palette[i] : 0);
    return image;
}

long sound_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

enum { WAV_HEADER = 44 };

long sound_byte_rate(const std::string &path)
{
    std::string header = read_file(path).substr(0, WAV_HEADER);
    if (header.size() < WAV_HEADER || header.compare(0, 4, "RIFF") != 0)
        return 0;
    return static_cast<long>(le(header, 28, 4));
}

// from and to are byte offsets into the file, header included, as sound_size counts them. Anything
// but 16-bit stereo returns the energy as constructed.
SoundEnergy sound_energy(const std::string &path, long from, long to)
{
    SoundEnergy energy;
    std::string d = read_file(path);
    if (d.size() < WAV_HEADER || le(d, 22, 2) != 2 || le(d, 34, 2) != 16)
        return energy;
    // Rounds down to a whole 4-byte frame so that left and right are not swapped: 51 becomes 48,
    // and anything below 44 becomes 44.
    auto frame_start = [&](long at) {
        long offset = std::max<long>(at, WAV_HEADER) - WAV_HEADER;
        return WAV_HEADER + offset / 4 * 4;
    };
    size_t begin = static_cast<size_t>(frame_start(from));
    size_t end = std::min(d.size(), static_cast<size_t>(frame_start(to)));

    // Silence is the commonest value of the whole stream; it depends on
    // whether the library writes signed or unsigned samples.
    std::vector<long> counts(65536, 0);
    for (size_t at = WAV_HEADER; at + 2 <= d.size(); at += 2)
        counts[le(d, at, 2)]++;
    uint16_t silence =
        static_cast<uint16_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    for (size_t at = begin; at + 4 <= end; at += 4) {
        // The difference wraps at 16 bits, so both sample kinds come out signed: with silence at
        // 32768, a sample of 32767 gives -1.
        int16_t l = static_cast<int16_t>(static_cast<uint16_t>(le(d, at, 2) - silence));
        int16_t r = static_cast<int16_t>(static_cast<uint16_t>(le(d, at + 2, 2) - silence));
        energy.left += double(l) * l;
        energy.right += double(r) * r;
    }
    return energy;
}

} // namespace e2e
