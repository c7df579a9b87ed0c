// The number stored in `bytes` (at most 4) bytes from `at`, lowest first,
// as BMP and WAVE files both keep theirs.
#ifndef KREL_TOOLS_LITTLE_ENDIAN_H
#define KREL_TOOLS_LITTLE_ENDIAN_H

#include <cstddef>
#include <cstdint>
#include <string>

inline uint32_t little(const std::string &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | (unsigned char)b[at + i];
    return v;
}

#endif
