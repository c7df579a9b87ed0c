// RIFF chunks: "fmt " gives the format, "data" the frames; every other
// chunk (LIST, fact, cue, ...) is skipped.
#include "sound_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "little_endian.h"

namespace {

// Loads a WAV file whole, walks its chunks as far as the sound data and mixes the channels into a
// new mono Allegro sample. read_format fills a WAVE_FORMAT or returns a complaint, and
// unsigned_value then uses it to bring each stored sample into Allegro's unsigned range. The
// format chunk has to come before the data, because the walk ends there. A failure gives nullptr
// with the reason in *problem.
enum { WAVE_PCM = 1, WAVE_FLOAT = 3, WAVE_EXTENSIBLE = 0xFFFE };

// The tail that every extensible subformat of a plain format tag shares.
const unsigned char SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Sizes a writer leaves in the data chunk when it cannot seek back.
const uint32_t UNKNOWN_SIZES[] = {0, 0xFFFFFFFF};

// frame_bytes covers one sample of every channel: 4 for 16-bit stereo.
struct WAVE_FORMAT {
    int tag, channels, bits;
    long rate;
    size_t frame_bytes;
};

// Returns an empty string when the format can be read. The caller has already checked that size
// bytes from at lie within b.
std::string read_format(const std::string &b, size_t at, uint32_t size, WAVE_FORMAT *f)
{
    if (size < 16)
        return "damaged: its format chunk is too short";
    f->tag = (int)little(b, at, 2);
    f->channels = (int)little(b, at + 2, 2);
    f->rate = (long)little(b, at + 4, 4);
    f->frame_bytes = little(b, at + 12, 2);
    f->bits = (int)little(b, at + 14, 2);
    if (f->tag == WAVE_EXTENSIBLE) {
        // The tail ends at byte 26 + 14 = 40, so the size is tested first to keep the comparison
        // inside the chunk.
        if (size < 40 || std::memcmp(&b[at + 26], SUBFORMAT_TAIL, sizeof SUBFORMAT_TAIL) != 0)
            return "an extensible WAV of a format the builder does not read: save it as PCM";
        // The real tag opens the subformat; putting it in place lets the checks below treat both
        // kinds of header alike.
        f->tag = (int)little(b, at + 24, 2);
    }
    if (f->tag != WAVE_PCM && f->tag != WAVE_FLOAT)
        return "a WAV of format " + std::to_string(f->tag) +
               " (compressed), which the builder does not read: save it as PCM";
    bool pcm_bits = f->bits == 8 || f->bits == 16 || f->bits == 24 || f->bits == 32;
    if ((f->tag == WAVE_PCM && !pcm_bits) ||
        (f->tag == WAVE_FLOAT && f->bits != 32 && f->bits != 64))
        return "a WAV of " + std::to_string(f->bits) + "-bit " +
               (f->tag == WAVE_PCM ? "PCM" : "floating point") +
               ", which the builder does not read: save it as 16-bit PCM";
    // Samples must be packed without padding: two channels of 24 bits need frames of 6 bytes. This
    // also keeps frame_bytes above zero for the division in load_wav_sound.
    if (f->channels < 1 || f->frame_bytes != (size_t)f->channels * f->bits / 8)
        return "damaged: its format gives " + std::to_string(f->channels) + " channels of " +
               std::to_string(f->bits) + " bits in frames of " + std::to_string(f->frame_bytes) +
               " bytes";
    return "";
}

// One sample as Allegro keeps it: unsigned, of 8 bits from an 8-bit file
// and 16 from any other.
long unsigned_value(const unsigned char *p, const WAVE_FORMAT &f)
{
    if (f.tag == WAVE_FLOAT) {
        double v;
        if (f.bits == 32) {
            float single;
            std::memcpy(&single, p, 4);
            v = single;
        } else {
            std::memcpy(&v, p, 8);
        }
        // NaN and infinity have no integer value, so they become silence.
        if (!std::isfinite(v))
            v = 0;
        // 0 becomes 32768 and -1 becomes 0; 1 would overshoot by one step and is held at 65535.
        return std::clamp(std::lrint(v * 32768), -32768L, 32767L) + 32768;
    }
    switch (f.bits) {
    case 8:
        return p[0];
    case 16:
        // The cast restores the sign: bytes 00 80 read as -32768 and come out as 0.
        return (int16_t)(p[0] | p[1] << 8) + 32768L;
    case 24:
        // The lowest byte is dropped and the top one carries the sign: FF FF in the upper two
        // bytes is -1, giving 32767.
        return (int8_t)p[2] * 256L + p[1] + 32768;
    default:
        return (int16_t)(p[2] | p[3] << 8) + 32768L;
    }
}

} // namespace

SAMPLE *load_wav_sound(const std::string &path, std::string *problem)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves b empty and fails the size test below.
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        *problem = "not a WAV file that can be read: it does not begin with RIFF and WAVE";
        return nullptr;
    }
    WAVE_FORMAT f = {};
    bool has_format = false;
    size_t data_at = 0, data_bytes = 0;
    bool has_data = false;
    for (size_t at = 12; at + 8 <= b.size() && !has_data;) {
        std::string id = b.substr(at, 4);
        uint32_t size = little(b, at + 4, 4);
        at += 8;
        size_t available = b.size() - at;
        if (id == "data") {
            bool unknown = std::find(std::begin(UNKNOWN_SIZES), std::end(UNKNOWN_SIZES), size) !=
                           std::end(UNKNOWN_SIZES);
            if (!unknown && size > available) {
                *problem = "damaged: it holds " + std::to_string(available) +
                           " bytes of sound, its header speaks of " + std::to_string(size);
                return nullptr;
            }
            data_at = at;
            // With an unknown size, everything up to the end of the file counts as sound.
            data_bytes = unknown ? available : size;
            has_data = true;
        } else if (size > available) {
            // A chunk cut off by the end of the file ends the walk; the check below then names
            // what was not found.
            break;
        } else if (id == "fmt ") {
            if (!(*problem = read_format(b, at, size, &f)).empty())
                return nullptr;
            has_format = true;
        }
        // RIFF pads chunks to even length, so a body of 5 bytes moves on by 6.
        at += size + (size & 1);
    }
    if (!has_format || !has_data) {
        *problem = std::string("not a WAV file that can be read: it has no ") +
                   (has_format ? "data" : "format") + " chunk";
        return nullptr;
    }
    // An incomplete last frame is dropped: 1003 bytes in frames of 4 make 250 frames.
    unsigned long frames = data_bytes / f.frame_bytes;
    if (frames == 0) {
        *problem = "a sound of no length";
        return nullptr;
    }
    int out_bits = f.tag == WAVE_PCM && f.bits == 8 ? 8 : 16;
    SAMPLE *s = create_sample(out_bits, FALSE, (int)std::min(f.rate, (long)INT32_MAX), frames);
    if (!s) {
        *problem = "out of memory";
        return nullptr;
    }
    const unsigned char *p = (const unsigned char *)b.data() + data_at;
    for (unsigned long i = 0; i < frames; i++) {
        // Channels are averaged, which cannot exceed the sample's range: 0 and 65535 mix to 32767.
        // The inner loop moves p on by exactly one frame.
        long sum = 0;
        for (int c = 0; c < f.channels; c++, p += f.bits / 8)
            sum += unsigned_value(p, f);
        if (out_bits == 8)
            ((unsigned char *)s->data)[i] = (unsigned char)(sum / f.channels);
        else
            ((unsigned short *)s->data)[i] = (unsigned short)(sum / f.channels);
    }
    return s;
}
