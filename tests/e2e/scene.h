// What a picture of play shows: the ships at their starting places, the
// players' shots, the status blocks and the respawn prompt.
#ifndef KREL_E2E_SCENE_H
#define KREL_E2E_SCENE_H

#include <initializer_list>
#include <string>

#include "harness.h"

namespace e2e {

// Screen places of the ships at the start of play.
const int SHIP1_X = 480, SHIP1_Y = 240, SHIP1_HEADING = 192;
const int SHIP2_X = 160, SHIP2_Y = 240, SHIP2_HEADING = 64;

// Centre positions inside the box at which a picture shows whole,
// turned by heading as the game draws it (heading 0 is unturned).
int count_shown(const Image &image, std::initializer_list<int> entries, int heading, int x0, int x1,
                int y0, int y1);

// Shots fired from the ships' starting places: Player 1's pair climbs from
// beside its ship, drawn unturned; Player 2's shell drops straight down
// its ship's column, turned to its heading.
int player1_shots(const Image &image);
int player2_shots(const Image &image);

// The text as the status display writes it with the library's font:
// every letter pixel in the colour, none of the gaps between.
bool shows_text(const Image &image, const std::string &text, int x, int y, int colour);

// The status blocks: Player 1's top right, Player 2's bottom left, each a
// name line and a kills line.
bool player1_kills(const Image &image, int kills);
bool player2_kills(const Image &image, int kills);

bool shows_respawn_prompt(const Image &image);

} // namespace e2e

#endif
