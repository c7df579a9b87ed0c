#include "data/walk_source.h"

#include <climits>
#include <cstring>

int refuse(WALK *w, const std::string &why)
{
    *w->reason = why;
    return -1;
}

std::string number_text(long n)
{
    return std::to_string(n);
}

int take_budget(WALK *w, long n)
{
    if (n > w->budget)
        return refuse(w, "file unpacks to more than " + number_text(MAX_UNPACKED_BYTES >> 20) +
                             " MiB");
    w->budget -= n;
    return 0;
}

int read_bytes(WALK *w, SOURCE *s, unsigned char *buf, long n)
{
    if (n == 0)
        return 0;
    if (n > s->left) {
        if (s->where == s->holder)
            return refuse(w, s->where + " runs past the size in its header");
        return refuse(w, s->where + " runs past the end of " + s->holder);
    }
    if (take_budget(w, n))
        return -1;
    if (s->memory) {
        std::memcpy(buf, s->memory, n);
        s->memory += n;
    } else if (pack_fread(buf, n, s->f) != n) {
        return refuse(w, "file ends inside " + s->where);
    }
    s->left -= n;
    return 0;
}

int skip_bytes(WALK *w, SOURCE *s, long n)
{
    unsigned char buf[4096];
    while (n > 0) {
        long part = n < (long)sizeof buf ? n : (long)sizeof buf;
        if (read_bytes(w, s, buf, part))
            return -1;
        n -= part;
    }
    return 0;
}

// In pieces, so that a forged size costs nothing until its bytes are there.
int read_part(WALK *w, SOURCE *s, long n, std::vector<unsigned char> *bytes)
{
    unsigned char buf[4096];
    while (n > 0) {
        long part = n < (long)sizeof buf ? n : (long)sizeof buf;
        if (read_bytes(w, s, buf, part))
            return -1;
        bytes->insert(bytes->end(), buf, buf + part);
        n -= part;
    }
    return 0;
}

int read_rest(WALK *w, SOURCE *s, std::vector<unsigned char> *bytes)
{
    return read_part(w, s, s->left, bytes);
}

int read_u8(WALK *w, SOURCE *s, int *value)
{
    unsigned char b;
    if (read_bytes(w, s, &b, 1))
        return -1;
    *value = b;
    return 0;
}

// Big-endian, as pack_mgetw and pack_mgetl read them.
int read_mw(WALK *w, SOURCE *s, int *value)
{
    unsigned char b[2];
    if (read_bytes(w, s, b, 2))
        return -1;
    *value = b[0] << 8 | b[1];
    return 0;
}

int read_ml(WALK *w, SOURCE *s, uint32_t *value)
{
    unsigned char b[4];
    if (read_bytes(w, s, b, 4))
        return -1;
    *value = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return 0;
}

// A payload whose size its own fields fix must be there whole; whatever
// its chunk holds beyond that the loader skips.
int expect_bytes(WALK *w, SOURCE *s, long need, const std::string &what)
{
    if (need <= s->left)
        return 0;
    return refuse(w, s->where + " holds " + number_text(s->left) + " bytes for " + what +
                         ", which needs " + number_text(need));
}

// Where the loader's pack_feof turns true: the end of a chunk, or of the file.
bool at_end(const SOURCE *s)
{
    return (s->left == 0 && !s->open_end) || (!s->memory && pack_feof(s->f));
}
