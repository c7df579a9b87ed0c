// Small Allegro datafiles for tests and fuzz seeds, written with Allegro's
// own packfile functions from entries described in memory.
#ifndef KREL_DATAFILE_FIXTURE_H
#define KREL_DATAFILE_FIXTURE_H

#include <string>
#include <vector>

typedef std::vector<unsigned char> BYTES;

struct FIXTURE_ENTRY {
    int type;
    BYTES payload;         // the contents of the entry's chunk
    bool packed = false;   // LZSS-pack the chunk
    int properties = 0;    // "NAME" properties before the entry
    long forged_size = -1; // when not -1, the size written in the chunk header
};

// Payloads in the layout the library reads. Pixels, samples and colours
// are patterns; the run-length sprite is valid 8-bit data.
BYTES bitmap_payload(int bits, int width, int height);
BYTES rle_payload(int width, int height);
BYTES sample_payload(int bits, int freq, long length);
BYTES palette_payload();
BYTES font_payload(int depth); // three 8x8 characters; depth 1 is mono
BYTES midi_payload();
BYTES nested_payload(const std::vector<FIXTURE_ENTRY> &entries); // no packed entries
BYTES fixed_font_payload(int height);                            // 224 characters 8 pixels wide
BYTES proportional_font_payload(int characters);                 // 8-bit characters, 3 to 5 wide

// The 27 entries that krel reads, each of its right type, entry 1 raw data.
std::vector<FIXTURE_ENTRY> krel_entries();

// Where entry index starts in a file written unpacked, with no packed chunk.
long entry_offset(const std::vector<FIXTURE_ENTRY> &entries, int index);

// The same 27 in the format before chunks: type is that format's own
// number and payload the object's bytes after it.
std::vector<FIXTURE_ENTRY> old_krel_entries();

// 0 on success: the entries as a file of the format before chunks.
int write_old_fixture(const std::string &path, const std::vector<FIXTURE_ENTRY> &entries,
                      bool packed);

// 0 on success. packed chooses "slh!" (LZSS) over "slh." for the file.
int write_fixture(const std::string &path, const std::vector<FIXTURE_ENTRY> &entries, bool packed);

BYTES read_file(const std::string &path);
void write_file(const std::string &path, const BYTES &bytes);

void put_mw(BYTES *b, int value);
void put_ml(BYTES *b, long value);

#endif
