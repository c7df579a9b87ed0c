// Walks an Allegro datafile the way load_datafile reads it, checking every
// header, size and payload on the way while building nothing. Both formats
// the loader reads are walked: "ALL." with chunks, and the older "all.".
#ifndef KREL_DATAFILE_WALK_H
#define KREL_DATAFILE_WALK_H

#include <string>

// What the walk learned of one entry of the top level.
struct ENTRY_FACTS {
    int type;
    int bits;    // colour depth of a picture; sample bits, negative for stereo
    int freq;    // of a sample
    long length; // of a sample, in sample frames
    long size;   // of a palette, in bytes as the loader keeps it
    int top;     // of a palette: the highest component of its colours
};

// The caller's demands on the top level. Each returns 0 when met, and
// otherwise nonzero with one line in *reason; a null one demands nothing.
struct WALK_RULES {
    int (*count)(int entries, std::string *reason);
    int (*type)(int index, int type, std::string *reason);
    int (*entry)(int index, const ENTRY_FACTS *facts, std::string *reason);
};

// 0 when load_datafile can read the whole file at path without harm and
// every rule holds; otherwise nonzero, with one line in *reason.
int walk_datafile(const char *path, const WALK_RULES *rules, std::string *reason);

// An object type in words for messages: "a bitmap", "an object of type 'ABCD'".
std::string describe_type(int type);

#endif
