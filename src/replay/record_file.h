// A recording's file: a header and then one chunk a second of game time,
// each chunk self-delimiting and checksummed, so that a file cut or
// damaged anywhere is good up to the last whole chunk before the fault.
#ifndef KREL_RECORD_FILE_H
#define KREL_RECORD_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum CHUNK_TYPE : unsigned char {
    CHUNK_HEADER = 'H',
    CHUNK_SECOND = 'S', // compressed frames and the state hash after them
    CHUNK_END = 'E'     // the game ended by its own quit
};

// Two marker bytes, the type, the payload's length and a CRC-32 of type,
// length and payload, then the payload.
enum { CHUNK_HEAD_BYTES = 11, CHUNK_MOST_BYTES = 1 << 24 };

struct RECORD_HEADER {
    std::string version;
    uint32_t data_crc = 0; // the resource file's CRC-32 and length
    uint64_t data_size = 0;
    uint32_t seed = 0;
    int computer[2] = {0, 0}; // who flies each ship at the start
    uint32_t start_clock = 0; // the clock when the ships were made
    // rand() seeded with seed and not drawn from before the ships were
    // made (a headless match), rather than after the start-up's drawing.
    bool random_from_seed = false;
    // A network game, stepped a millisecond at a time on the controls
    // both machines agreed; Player 1 is the host's ship, Player 2 the
    // joiner's, each flown by the computer at its level in the
    // milliseconds its controls say so.
    bool network = false;
    int side = 0;             // who recorded: 0 the host, 1 the joiner
    int levels[2] = {0, 0};   // the computer's level on each side
    uint32_t input_delay = 0; // the controls held back, in ms
};

struct CHUNK {
    unsigned char type;
    size_t offset; // where in the file the chunk begins
    std::vector<unsigned char> payload;
};

// Little-endian numbers and unsigned LEB128 varints.
void put_u32(std::vector<unsigned char> *out, uint32_t v);
void put_u64(std::vector<unsigned char> *out, uint64_t v);
void put_varint(std::vector<unsigned char> *out, uint64_t v);
void put_text(std::vector<unsigned char> *out, const std::string &text);

// Reading from a payload; every read fails rather than running off its end.
struct BYTE_READER {
    const unsigned char *at;
    const unsigned char *end;
    bool good = true;

    bool read_byte(unsigned char *v);
    bool read_u32(uint32_t *v);
    bool read_u64(uint64_t *v);
    bool read_varint(uint64_t *v);
    bool read_text(std::string *text);
};

std::vector<unsigned char> header_payload(const RECORD_HEADER &header);
bool read_header(const std::vector<unsigned char> &payload, RECORD_HEADER *header);

// One whole chunk as the file holds it.
std::vector<unsigned char> chunk_bytes(unsigned char type,
                                       const std::vector<unsigned char> &payload);

// Writes one whole chunk and flushes it to the system; false on a write error.
bool write_chunk(FILE *file, unsigned char type, const std::vector<unsigned char> &payload);

// The chunks of a file's bytes, in order, up to the first that is cut or
// damaged; *problem then says where, and is empty for a sound file.
std::vector<CHUNK> read_chunks(const std::vector<unsigned char> &bytes, std::string *problem);

// zlib's deflate and inflate; inflate fails on damage or more than most bytes.
std::vector<unsigned char> deflate_bytes(const std::vector<unsigned char> &raw);
bool inflate_bytes(const std::vector<unsigned char> &packed, size_t most,
                   std::vector<unsigned char> *raw);

// The CRC-32 and length of a whole file; false when it cannot be read.
bool file_crc(const std::string &path, uint32_t *crc, uint64_t *size);

#endif
