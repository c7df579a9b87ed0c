// The computer pilot: flies one player's ship through the same five
// controls and Space a person has, from what a person can see, at levels
// 1 (a beginner beats it) to 5 (as strong as it gets). It decides once
// after each move of its ship and holds its choice in between.
#ifndef KREL_PILOT_H
#define KREL_PILOT_H

#include <cstdint>

enum { PILOT_LOWEST_LEVEL = 1, PILOT_HIGHEST_LEVEL = 5, PILOT_DEFAULT_LEVEL = 3 };

// How long a ship stays gone before the pilot holds Space, in ms: long
// enough to watch the explosion.
enum { PILOT_RESPAWN_PAUSE_MS = 1000 };

// When a ship went missing, for holding Space once the pause is over.
struct RESPAWN_WAIT {
    bool waiting;
    uint32_t since;
};

// CONTROL_RESPAWN once a ship has been missing for the pause, else 0.
unsigned char respawn_after_pause(RESPAWN_WAIT *wait, bool missing, uint32_t now);

// Both pilots forget what they saw; seed sets their own random choices
// (they never touch the game's random numbers).
void reset_pilots(uint32_t seed);

// The controls the pilot of player (0 or 1) holds now, at level 1..5.
unsigned char pilot_controls(int player, int level);

// How many times the pilot of player has decided since the last reset,
// for measuring what a decision costs.
uint32_t pilot_decisions(int player);

#endif
