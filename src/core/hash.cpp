/*
 * Computes 64-bit FNV-1a with the running hash passed in and out, so data hashed in pieces gives
 * the same result as in one go.
 */
#include "core/hash.h"

#include <cstdio>

static const uint64_t FNV_PRIME = 1099511628211ULL;

uint64_t fnv1a(uint64_t hash, const void *bytes, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; i++)
        hash = (hash ^ b[i]) * FNV_PRIME;
    return hash;
}

uint64_t fnv1a_value(uint64_t hash, uint64_t value, int bytes)
{
    // With bytes at 2, the value 0x0102 feeds in 0x02 and then 0x01, whatever the machine's byte
    // order.
    for (int i = 0; i < bytes; i++)
        hash = (hash ^ ((value >> (8 * i)) & 0xff)) * FNV_PRIME;
    return hash;
}

uint64_t file_hash(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    // An empty file therefore gives FNV_START, not the 0 of a file that cannot be opened.
    uint64_t hash = FNV_START;
    unsigned char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        hash = fnv1a(hash, block, n);
    std::fclose(f);
    return hash;
}
