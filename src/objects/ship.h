// The players' ships: their controls, turning, thrust, firing and death, the
// rotated draw action, the kill counts and the respawn of a lost ship.
#ifndef KREL_SHIP_H
#define KREL_SHIP_H

#include <allegro.h>

#include "objects/object.h"

extern OBJECT *ship1;
extern OBJECT *ship2;
extern int32_t kills1;
extern int32_t kills2;

// What each player's ship is made of; index 0 is Player 1's light
// fighter, 1 Player 2's heavy cruiser, here and in the tables below.
struct SHIP_BUILD {
    uint32_t update_period; // ms between updates, at least
    uint32_t fire_period;   // ms between firings, at least
    int32_t hit_points;
    int32_t damage; // taken off what it rams
    int32_t radius; // of its collision circle, in world units
};
extern const SHIP_BUILD ship_builds[2];

// How each player's ship handles at each of its updates.
struct SHIP_HANDLING {
    int turn_step;   // of 256 to a turn
    int thrust_step; // tenths of a pixel per update, per update
    int speed_limit; // forwards and, negated, backwards
};
extern const SHIP_HANDLING ship_handling[2];

// A gun's place at heading 0, as the a and b of rotate_x / rotate_y, and
// the turn its shot takes from the ship's heading.
struct GUN {
    int ahead;
    int side;
    int turn;
};
// The most guns a ship has: who follows a volley shot by shot sizes by it.
enum { MOST_GUNS = 2 };
struct SHIP_GUNS {
    const GUN *guns;
    int count;
    int shot_kind;
};
extern const SHIP_GUNS ship_guns[2];

int init_ship1(OBJECT *obj, int x, int y, int angle);
int init_ship2(OBJECT *obj, int x, int y, int angle);
void ship1_update(OBJECT *obj);
void ship2_update(OBJECT *obj);
void draw_rotated(OBJECT *obj);
void respawn_ships();

// Stereo position for play_sample of something at world column x; may lie
// a little outside 0..255 at the field's margins.
int sound_pan(int x);

// Plays entry sample of game_data once at full volume, panned by x and
// held to 0..255, since Allegro's mixer does not limit the pan itself.
void play_sound_at(int sample, int x);

// Where the game's sounds go: play_sound_at; the network game passes
// them on from there, but not again when it replays a step.
extern void (*game_sound)(int sample, int x);

// Where play_sound_at's plays go, as play_sample takes them: the
// library's own mixer, or a video's, which mixes them itself.
extern void (*sample_player)(const SAMPLE *sample, int volume, int pan, int pitch);
void play_on_library(const SAMPLE *sample, int volume, int pan, int pitch);

#endif
