// Writes an Allegro datafile, LZSS-packed, with Allegro's own packfile
// functions, from objects made in memory.
#ifndef KREL_TOOLS_DATAFILE_WRITER_H
#define KREL_TOOLS_DATAFILE_WRITER_H

#include <allegro.h>

#include <string>
#include <vector>

// One object of the file, in file order. object is a BITMAP (8-bit),
// RLE_SPRITE (8-bit), SAMPLE (mono), RGB[256] palette, or for DAT_DATA
// and raw objects of any type the first of size bytes, stored as they are.
// name becomes the object's "NAME" property.
struct DATAFILE_OBJECT {
    int type;
    std::string name;
    const void *object;
    long size;
    bool raw = false;
};

// 0 on success; on failure nonzero, with what went wrong in *reason.
int write_datafile(const char *path, const std::vector<DATAFILE_OBJECT> &objects,
                   std::string *reason);

#endif
