// What the datafile walks share: the stretch being read, the walk's
// budget and reason, the bounds a forged header must stay under, and the
// readers that keep to them. Private to the walker's files.
#ifndef KREL_WALK_SOURCE_H
#define KREL_WALK_SOURCE_H

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

// Bounds that keep a forged header from making the loader allocate or
// read without end; a real krel.dat stays far below every one of them.
const long MAX_ENTRY_BYTES = 64L << 20;
const long MAX_UNPACKED_BYTES = 128L << 20;
const long MAX_PROPERTY_BYTES = 1L << 16;
const int MAX_ENTRIES = 1 << 16;
const int MAX_DEPTH = 8;
const int MAX_SIDE = 4096;
const long MAX_SAMPLE_LENGTH = 1L << 24;
const long MAX_FONT_GLYPHS = 1L << 16;
const long MAX_CODE_POINT = 0x10FFFF;
// The loader walks an object's property list, and a font's range list,
// once for every item it adds, so long lists cost it quadratic time.
const int MAX_PROPERTIES = 64;
const int MAX_FONT_RANGES = 256;

const int OLD_DAT_MAGIC = DAT_ID('a', 'l', 'l', '.');
const long PALETTE_BYTES = PAL_SIZE * 4;
// Characters in the fonts of older Allegros: 95 in the old format's, 224
// in those of the first chunked files.
const int OLD_FONT_CHARACTERS = 95;
const int LESS_OLD_FONT_CHARACTERS = 224;

// One stretch of the file: the file itself, or the chunk of one entry. It
// is read from the packfile, or from memory once a packed chunk is unpacked.
struct SOURCE {
    PACKFILE *f;
    const unsigned char *memory; // when not null, read from here instead
    long left;                   // bytes still to come by the stretch's own header
    std::string where;           // the entry being read: "entry 3", "entry 1/4"
    std::string holder;          // whose stretch this is: "the file", "entry 1"
    bool open_end;               // the loader's pack_feof stays false at its end
};

struct WALK {
    long budget; // bytes that may still be read or unpacked
    std::string *reason;
};

int refuse(WALK *w, const std::string &why);
std::string number_text(long n);
int take_budget(WALK *w, long n);
int read_bytes(WALK *w, SOURCE *s, unsigned char *buf, long n);
int skip_bytes(WALK *w, SOURCE *s, long n);
int read_part(WALK *w, SOURCE *s, long n, std::vector<unsigned char> *bytes);
int read_rest(WALK *w, SOURCE *s, std::vector<unsigned char> *bytes);
int read_u8(WALK *w, SOURCE *s, int *value);
int read_mw(WALK *w, SOURCE *s, int *value);
int read_ml(WALK *w, SOURCE *s, uint32_t *value);
int expect_bytes(WALK *w, SOURCE *s, long need, const std::string &what);
bool at_end(const SOURCE *s);

#endif
