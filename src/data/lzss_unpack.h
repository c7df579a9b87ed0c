// Allegro's LZSS unpacker, step for step, reading through the walk's
// budget and refusing a copy from window bytes the loader leaves unset.
#ifndef KREL_LZSS_UNPACK_H
#define KREL_LZSS_UNPACK_H

#include "data/walk_source.h"

// Allegro's LZSS unpacker (lzss_read), step for step. It leaves the last
// MAX_COPY bytes of its window unset until the first MAX_COPY bytes come
// out, so a copy from them gives the loader other bytes than the check.
const int WINDOW = 4096;
const int MAX_COPY = 18;

struct UNPACKER {
    unsigned char window[WINDOW];
    int next;       // the window slot written next
    long produced;  // bytes put out so far
    unsigned flags; // kinds of the items left in this group, over a count bit
    int copy_from;  // the copy under way: its next window slot,
    int copy_left;  // and how many bytes it still gives
    bool copied;    // whether the last byte came from a copy
};

void start_unpacker(UNPACKER *u);
int unpack_byte(WALK *w, SOURCE *in, UNPACKER *u, unsigned char *out);

#endif
