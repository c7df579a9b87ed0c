// A game between two machines: the connection and handshake, then the
// frame loop in which the game clock steps one millisecond at a time on
// the controls both machines agree on, with the pause, the quit key and
// the once-a-second agreement check shared over the link.
#ifndef KREL_NET_GAME_H
#define KREL_NET_GAME_H

#include <cstdint>
#include <string>

#include "app/options.h"

// Whether the options ask for a network game at all.
bool network_game_wanted(const GAME_OPTIONS &options);

// Plays the whole network game after start_game; the exit status: 0 when
// a player pressed Esc or gave up waiting, 1 after a failure, which it has
// printed as one line on standard error.
int play_network_game(const char *argv0, const GAME_OPTIONS &options);

// FNV-1a over a file's bytes, for telling two resource files apart; 0
// when it cannot be read.
uint64_t file_hash(const std::string &path);

// The same over the sine and cosine tables: two C libraries may round sin
// and cos differently, and then the same controls fly two different games.
uint64_t angle_tables_hash();

#endif
