/*
 * Gives out an LZSS stream one byte at a time, keeping a copy under way in UNPACKER between calls.
 * start_unpacker must come first; each byte put out also enters the ring window that later copies
 * read.
 */
#include "data/lzss_unpack.h"

#include <cstring>

void start_unpacker(UNPACKER *u)
{
    std::memset(u->window, 0, sizeof u->window);
    u->next = WINDOW - MAX_COPY;
    u->produced = 0;
    u->flags = 0;
    u->copy_left = 0;
    u->copied = false;
}

static void put_unpacked(UNPACKER *u, int c, unsigned char *out)
{
    u->window[u->next] = c;
    u->next = (u->next + 1) & (WINDOW - 1);
    u->produced++;
    *out = c;
}

int unpack_byte(WALK *w, SOURCE *in, UNPACKER *u, unsigned char *out)
{
    if (!u->copy_left) {
        int c, low, high;
        // The ones above the eight item bits shift down too; after eight shifts bit 8 is clear and
        // a new flag byte is due.
        u->flags >>= 1;
        if (!(u->flags & 0x100)) {
            if (read_u8(w, in, &c))
                return -1;
            u->flags = c | 0xFF00;
        }
        if (u->flags & 1) {
            if (read_u8(w, in, &c))
                return -1;
            put_unpacked(u, c, out);
            u->copied = false;
            return 0;
        }
        if (read_u8(w, in, &low) || read_u8(w, in, &high))
            return -1;
        // Bytes 0x34 and 0x12 give slot 0x134 and a length of 2 + 3 = 5.
        u->copy_from = low | (high & 0xF0) << 4;
        u->copy_left = (high & 0x0F) + 3;
    }
    int slot = u->copy_from++ & (WINDOW - 1);
    u->copy_left--;
    // Writing starts at slot 4078, so after 5 bytes slots 4083 to 4095 are still unset.
    if (u->produced < MAX_COPY && slot >= WINDOW - MAX_COPY + u->produced)
        return refuse(w, in->where +
                             "'s packed data copies bytes that Allegro's unpacker leaves unset");
    put_unpacked(u, u->window[slot], out);
    u->copied = true;
    return 0;
}
