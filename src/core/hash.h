// FNV-1a, the one hash of the game: a resource file's bytes, the angle
// tables and the game state all go through it, so that two machines can
// tell in eight bytes whether they hold the same thing.
#ifndef KREL_HASH_H
#define KREL_HASH_H

#include <cstddef>
#include <cstdint>
#include <string>

const uint64_t FNV_START = 14695981039346656037ULL;

// hash carried on over n bytes in memory order.
uint64_t fnv1a(uint64_t hash, const void *bytes, size_t n);

// hash carried on over the low `bytes` bytes of value, low byte first, so
// that two machines agree whatever a structure's padding holds.
uint64_t fnv1a_value(uint64_t hash, uint64_t value, int bytes);

// Over a file's bytes; 0 when it cannot be read.
uint64_t file_hash(const std::string &path);

#endif
