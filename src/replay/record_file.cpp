/*
 * Builds and parses the bytes of a recording. The put functions append numbers and text to a
 * payload, chunk_bytes frames a payload with mark, type, length and checksum, and read_chunks
 * walks a file's bytes and undoes that framing. Payloads are parsed through BYTE_READER, whose
 * good flag stays false after the first failed read, so a run of reads needs only one test at the
 * end. Writer and reader mirror each other field by field, and a change to one needs the same
 * change to the other.
 */
#include "replay/record_file.h"

#include <algorithm>

#include <zlib.h>

#include "net/message.h"
#include "pilot/pilot.h"

static const unsigned char CHUNK_MARK[2] = {'K', 'r'};

void put_u32(std::vector<unsigned char> *out, uint32_t v)
{
    // Shifting fixes the byte order whatever the machine's own: 0x01020304 goes out as 04 03 02
    // 01.
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_u64(std::vector<unsigned char> *out, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Sends seven bits a byte, lowest first, with the top bit set on each byte but the last. 300 goes
// out as AC 02: its low seven bits are 2C, marked with 80, and 300 >> 7 leaves 2. Zero still takes
// one byte.
void put_varint(std::vector<unsigned char> *out, uint64_t v)
{
    while (v >= 0x80) {
        out->push_back(static_cast<unsigned char>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<unsigned char>(v));
}

void put_text(std::vector<unsigned char> *out, const std::string &text)
{
    put_varint(out, text.size());
    out->insert(out->end(), text.begin(), text.end());
}

bool BYTE_READER::read_byte(unsigned char *v)
{
    // Setting good here is what makes a failure stick: later reads fail too, even if bytes remain.
    if (!good || at >= end)
        return good = false;
    *v = *at++;
    return true;
}

bool BYTE_READER::read_u32(uint32_t *v)
{
    uint64_t wide = 0;
    unsigned char b = 0;
    for (int i = 0; i < 4; i++) {
        if (!read_byte(&b))
            return false;
        wide |= uint64_t(b) << (8 * i);
    }
    *v = static_cast<uint32_t>(wide);
    return true;
}

bool BYTE_READER::read_u64(uint64_t *v)
{
    uint64_t wide = 0;
    unsigned char b = 0;
    for (int i = 0; i < 8; i++) {
        if (!read_byte(&b))
            return false;
        wide |= uint64_t(b) << (8 * i);
    }
    *v = wide;
    return true;
}

bool BYTE_READER::read_varint(uint64_t *v)
{
    uint64_t value = 0;
    unsigned char b = 0;
    // Ten bytes at most, at shifts 0 to 63; if the tenth still asks for another, the read fails
    // instead of shifting past 64 bits.
    for (int shift = 0; shift < 64; shift += 7) {
        if (!read_byte(&b))
            return false;
        value |= uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) {
            *v = value;
            return true;
        }
    }
    return good = false;
}

bool BYTE_READER::read_text(std::string *text)
{
    uint64_t length = 0;
    // The length is compared with the bytes left before at moves, so a damaged length can neither
    // read nor allocate beyond the payload.
    if (!read_varint(&length) || length > uint64_t(end - at))
        return good = false;
    text->assign(reinterpret_cast<const char *>(at), length);
    at += length;
    return true;
}

std::vector<unsigned char> header_payload(const RECORD_HEADER &header)
{
    std::vector<unsigned char> out;
    put_text(&out, "krel recording");
    put_text(&out, header.version);
    put_u32(&out, header.data_crc);
    put_u64(&out, header.data_size);
    put_u32(&out, header.seed);
    put_varint(&out, header.computer[0]);
    put_varint(&out, header.computer[1]);
    put_u32(&out, header.start_clock);
    out.push_back(header.random_from_seed ? 1 : 0);
    // A local game's header ends here, as it always has.
    if (header.network) {
        // read_header knows a network game only by there being bytes after the seed flag, and
        // accepts no kind but this 1.
        out.push_back(1);
        out.push_back(static_cast<unsigned char>(header.side));
        put_varint(&out, header.levels[0]);
        put_varint(&out, header.levels[1]);
        put_varint(&out, header.input_delay);
    }
    return out;
}

bool read_header(const std::vector<unsigned char> &payload, RECORD_HEADER *header)
{
    BYTE_READER in{payload.data(), payload.data() + payload.size()};
    std::string title;
    uint64_t levels[2] = {0, 0};
    // These results go untested because good remembers a failure until the check below. The fields
    // already read stay in *header even when the answer is false.
    in.read_text(&title);
    in.read_text(&header->version);
    in.read_u32(&header->data_crc);
    in.read_u64(&header->data_size);
    in.read_u32(&header->seed);
    in.read_varint(&levels[0]);
    in.read_varint(&levels[1]);
    in.read_u32(&header->start_clock);
    unsigned char from_seed = 0;
    in.read_byte(&from_seed);
    // Computer levels are held to 0 to 5 while still 64 bits wide, since narrowing first could
    // turn a huge value into a valid one.
    if (!in.good || title != "krel recording" || levels[0] > 5 || levels[1] > 5 || from_seed > 1)
        return false;
    header->random_from_seed = from_seed == 1;
    header->computer[0] = static_cast<int>(levels[0]);
    header->computer[1] = static_cast<int>(levels[1]);
    header->network = false;
    if (in.at == in.end)
        return true;
    unsigned char kind = 0, side = 0;
    uint64_t net_levels[2] = {0, 0}, delay = 0;
    in.read_byte(&kind);
    in.read_byte(&side);
    in.read_varint(&net_levels[0]);
    in.read_varint(&net_levels[1]);
    in.read_varint(&delay);
    if (!in.good || in.at != in.end || kind != 1 || side > 1 || delay > NET_MAX_INPUT_DELAY)
        return false;
    for (int p = 0; p < 2; p++) {
        if (net_levels[p] < PILOT_LOWEST_LEVEL || net_levels[p] > PILOT_HIGHEST_LEVEL)
            return false;
        header->levels[p] = static_cast<int>(net_levels[p]);
    }
    // Set last, so that a header refused in its network part is not left marked as a network game.
    header->network = true;
    header->side = side;
    header->input_delay = static_cast<uint32_t>(delay);
    return true;
}

static uint32_t chunk_crc(unsigned char type, uint32_t length, const unsigned char *payload)
{
    std::vector<unsigned char> head{type};
    put_u32(&head, length);
    // The second call carries on from the first one's sum, giving one CRC over type, length and
    // payload without joining them.
    uLong crc = crc32(0, head.data(), static_cast<uInt>(head.size()));
    return static_cast<uint32_t>(crc32(crc, payload, length));
}

std::vector<unsigned char> chunk_bytes(unsigned char type,
                                       const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> out(CHUNK_MARK, CHUNK_MARK + 2);
    out.push_back(type);
    uint32_t length = static_cast<uint32_t>(payload.size());
    put_u32(&out, length);
    put_u32(&out, chunk_crc(type, length, payload.data()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool write_chunk(FILE *file, unsigned char type, const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> out = chunk_bytes(type, payload);
    return std::fwrite(out.data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0;
}

std::vector<CHUNK> read_chunks(const std::vector<unsigned char> &bytes, std::string *problem)
{
    std::vector<CHUNK> chunks;
    problem->clear();
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < CHUNK_HEAD_BYTES) {
            *problem = "cut short at byte " + std::to_string(at);
            break;
        }
        const unsigned char *head = bytes.data() + at;
        // Skips the two mark bytes and the type; the eight bytes left hold both numbers, so these
        // reads cannot fail.
        BYTE_READER in{head + 3, head + CHUNK_HEAD_BYTES};
        uint32_t length = 0, crc = 0;
        in.read_u32(&length);
        in.read_u32(&crc);
        if (head[0] != CHUNK_MARK[0] || head[1] != CHUNK_MARK[1] || length > CHUNK_MOST_BYTES) {
            *problem = "damaged at byte " + std::to_string(at);
            break;
        }
        if (bytes.size() - at - CHUNK_HEAD_BYTES < length) {
            *problem = "cut short at byte " + std::to_string(at);
            break;
        }
        const unsigned char *payload = head + CHUNK_HEAD_BYTES;
        if (chunk_crc(head[2], length, payload) != crc) {
            *problem = "damaged at byte " + std::to_string(at);
            break;
        }
        chunks.push_back({head[2], at, std::vector<unsigned char>(payload, payload + length)});
        at += CHUNK_HEAD_BYTES + length;
    }
    return chunks;
}

std::vector<unsigned char> deflate_bytes(const std::vector<unsigned char> &raw)
{
    // Room for the worst case; compress2 then sets size to what it used. Even empty input packs to
    // a few bytes, so an empty result means failure.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(size);
    return packed;
}

bool inflate_bytes(const std::vector<unsigned char> &packed, size_t most,
                   std::vector<unsigned char> *raw)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    raw->clear();
    int result = Z_OK;
    // The room grows as the output does, so that a second costs what it holds.
    while (result == Z_OK && raw->size() < most) {
        size_t had = raw->size();
        raw->resize(std::min(most, std::max<size_t>(4096, had * 2)));
        z.next_out = raw->data() + had;
        z.avail_out = static_cast<uInt>(raw->size() - had);
        result = inflate(&z, Z_NO_FLUSH);
        raw->resize(z.total_out);
        // No progress was possible; with input left more room may help, but with none left the
        // stream is cut and the loop ends.
        if (result == Z_BUF_ERROR && z.avail_in > 0)
            result = Z_OK;
    }
    inflateEnd(&z);
    // Stopping at most before the stream ends leaves result short of Z_STREAM_END, and bytes after
    // the stream's end also count as damage.
    return result == Z_STREAM_END && z.avail_in == 0;
}

bool file_crc(const std::string &path, uint32_t *crc, uint64_t *size)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uLong sum = crc32(0, nullptr, 0);
    uint64_t total = 0;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        sum = crc32(sum, buffer, static_cast<uInt>(n));
        total += n;
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart, and must be asked
    // before the file closes.
    bool good = !std::ferror(file);
    std::fclose(file);
    *crc = static_cast<uint32_t>(sum);
    *size = total;
    return good;
}
