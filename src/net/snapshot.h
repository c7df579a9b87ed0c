// The whole game state as a value: every object in list order, which of
// them are the two ships, the kill counts, the clock and the position of
// the random numbers; saved, brought back exactly, and hashed the same way
// on two machines.
#ifndef KREL_SNAPSHOT_H
#define KREL_SNAPSHOT_H

#include <cstdint>
#include <vector>

#include "objects/object.h"

// The C library's generator state with its position word, as initstate
// lays it out for a 128-byte state.
enum { RANDOM_STATE_WORDS = 32 };

struct GAME_SNAPSHOT {
    std::vector<OBJECT> objects; // links are left as saved; restore relinks
    int ship1_index;             // -1: no ship
    int ship2_index;
    int32_t kills1;
    int32_t kills2;
    uint32_t clock;
    int32_t random_state[RANDOM_STATE_WORDS];
};

// Puts rand() on a state of our own seeded with seed, so that its position
// can be saved; rand() stays the game's generator.
void seed_shared_random(unsigned seed);

// Moves rand() onto the same state, where srand and the draws since have
// left it, so that a game seeded the usual way can be saved from now on.
void adopt_shared_random();

// The vector keeps its room between saves, so a ring of snapshots stops
// allocating once it has seen the largest battle.
void save_snapshot(GAME_SNAPSHOT *snap);

// Replaces the live game by the snapshot. -1 when memory for an object ran
// out: the list then holds what could be made, and the game cannot go on.
int restore_snapshot(const GAME_SNAPSHOT *snap);

// Covers every field but the function pointers and links, whose values
// differ between two processes; the kind decides the pointers anyway.
uint64_t snapshot_hash(const GAME_SNAPSHOT *snap);

// The live game's hash, as snapshot_hash of a save made now.
uint64_t game_state_hash();

#endif
