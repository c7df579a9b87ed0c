// The file: F_PACK_MAGIC (written by pack_fopen), DAT_MAGIC, the number of
// objects, then each object as its properties, its type and a chunk with
// its contents. The chunks are not packed again: the whole file already is.
#include "datafile_writer.h"

namespace {

// Stores a list of objects held in memory as one packed datafile. write_datafile first puts the
// whole list through can_write, then writes for each object its name, if it has one, its type and
// a chunk that write_contents fills according to that type. The pack_mput calls store the highest
// byte first, as the format wants for its header fields. A name is stored as its length and its
// bytes, without a terminator.
void write_name(PACKFILE *f, const std::string &name)
{
    pack_mputl(DAT_PROPERTY, f);
    pack_mputl(DAT_NAME, f);
    pack_mputl((long)name.size(), f);
    pack_fwrite(name.data(), (long)name.size(), f);
}

// Depth, width and height, then the pixels row by row through the line pointers, so rows need not
// follow each other in memory. A 20 x 10 picture takes 6 + 200 bytes.
void write_bitmap(PACKFILE *f, const BITMAP *b)
{
    pack_mputw(8, f);
    pack_mputw(b->w, f);
    pack_mputw(b->h, f);
    for (int y = 0; y < b->h; y++)
        pack_fwrite(b->line[y], b->w, f);
}

void write_rle_sprite(PACKFILE *f, const RLE_SPRITE *s)
{
    pack_mputw(8, f);
    pack_mputw(s->w, f);
    pack_mputw(s->h, f);
    pack_mputl(s->size, f);
    pack_fwrite(s->dat, s->size, f);
}

// len counts sample values, not bytes, so 16-bit data takes twice len bytes. The frequency is
// stored in 16 bits and must not exceed 65535.
void write_sample(PACKFILE *f, const SAMPLE *s)
{
    pack_mputw(s->bits, f);
    pack_mputw(s->freq, f);
    pack_mputl((long)s->len, f);
    if (s->bits == 8) {
        pack_fwrite(s->data, (long)s->len, f);
    } else {
        // 16-bit samples are stored as Intel-order words.
        const unsigned short *data = (const unsigned short *)s->data;
        for (unsigned long i = 0; i < s->len; i++)
            pack_iputw(data[i], f);
    }
}

// Four bytes for a colour, the last one padding: 1024 bytes in all.
void write_palette(PACKFILE *f, const RGB *pal)
{
    for (int c = 0; c < PAL_SIZE; c++) {
        pack_putc(pal[c].r, f);
        pack_putc(pal[c].g, f);
        pack_putc(pal[c].b, f);
        pack_putc(0, f);
    }
}

// 0 when the object is of a kind this writer knows.
int write_contents(PACKFILE *chunk, const DATAFILE_OBJECT &o)
{
    // Tested before the type, since a raw object's pointer leads to plain bytes even when its type
    // says DAT_BITMAP.
    if (o.raw) {
        pack_fwrite(o.object, o.size, chunk);
        return 0;
    }
    switch (o.type) {
    case DAT_BITMAP:
        write_bitmap(chunk, (const BITMAP *)o.object);
        return 0;
    case DAT_RLE_SPRITE:
        write_rle_sprite(chunk, (const RLE_SPRITE *)o.object);
        return 0;
    case DAT_SAMPLE:
        write_sample(chunk, (const SAMPLE *)o.object);
        return 0;
    case DAT_PALETTE:
        write_palette(chunk, (const RGB *)o.object);
        return 0;
    case DAT_DATA:
        pack_fwrite(o.object, o.size, chunk);
        return 0;
    }
    return 1;
}

// Must accept just the types that write_contents handles. size counts only for raw objects and
// DAT_DATA; the others carry their own dimensions.
bool can_write(const DATAFILE_OBJECT &o)
{
    if (!o.object)
        return false;
    if (o.raw)
        return o.size >= 0;
    switch (o.type) {
    case DAT_BITMAP:
        return bitmap_color_depth((BITMAP *)o.object) == 8;
    case DAT_RLE_SPRITE:
        return ((const RLE_SPRITE *)o.object)->color_depth == 8;
    case DAT_SAMPLE: {
        const SAMPLE *s = (const SAMPLE *)o.object;
        return !s->stereo && (s->bits == 8 || s->bits == 16);
    }
    case DAT_PALETTE:
        return true;
    case DAT_DATA:
        return o.size >= 0;
    }
    return false;
}

} // namespace

int write_datafile(const char *path, const std::vector<DATAFILE_OBJECT> &objects,
                   std::string *reason)
{
    // All objects are checked before the file is created, so a refused list leaves an existing
    // file at path untouched.
    for (size_t i = 0; i < objects.size(); i++)
        if (!can_write(objects[i])) {
            *reason = "object " + std::to_string(i) + " (" + objects[i].name +
                      ") is of a kind this writer does not store";
            return 1;
        }

    PACKFILE *f = pack_fopen(path, F_WRITE_PACKED);
    if (!f) {
        *reason = std::string("cannot create ") + path;
        return 1;
    }
    pack_mputl(DAT_MAGIC, f);
    pack_mputl((long)objects.size(), f);
    for (const DATAFILE_OBJECT &o : objects) {
        if (!o.name.empty())
            write_name(f, o.name);
        pack_mputl(o.type, f);
        PACKFILE *chunk = pack_fopen_chunk(f, FALSE);
        if (!chunk) {
            pack_fclose(f);
            *reason = "cannot open a chunk for " + o.name;
            return 1;
        }
        write_contents(chunk, o);
        // Closing the chunk puts its size in front of its contents and gives back the parent file,
        // which the next object is written to.
        f = pack_fclose_chunk(chunk);
        if (!f) {
            *reason = "cannot close the chunk of " + o.name;
            return 1;
        }
    }
    // The error flag has to be read before pack_fclose frees f. The close comes first in the
    // condition so that it happens even after an error.
    bool failed = pack_ferror(f) != 0;
    if (pack_fclose(f) != 0 || failed) {
        *reason = std::string("cannot write ") + path;
        return 1;
    }
    return 0;
}
