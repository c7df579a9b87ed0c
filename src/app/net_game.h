// A game between two machines: the connection and handshake, then the
// network frame (app/net_frame.h) until either machine ends the game.
#ifndef KREL_NET_GAME_H
#define KREL_NET_GAME_H

#include <string>
#include <vector>

#include "app/options.h"

// The host's word on the scenery, so that every backdrop matches.
void make_shared_scenery(unsigned seed);

// A waiting screen: text in the middle, more lines below it.
void show_network_wait(const std::string &text, const std::vector<std::string> &more = {});

// Whether the options ask for a network game at all.
bool network_game_wanted(const GAME_OPTIONS &options);

// Plays the whole network game after start_game; the exit status: 0 when
// a player pressed Esc or gave up waiting, 1 after a failure, which it has
// printed as one line on standard error.
int play_network_game(const char *argv0, const GAME_OPTIONS &options);

#endif
