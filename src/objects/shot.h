// Both players' shots: a fixed life with a fading picture at its end.
#ifndef KREL_SHOT_H
#define KREL_SHOT_H

#include "objects/object.h"

// A shot fades once older than fade_age ms and goes once older than life;
// index 0 is Player 1's.
struct SHOT_LIFE {
    uint32_t fade_age;
    uint32_t life;
};
extern const SHOT_LIFE shot_lives[2];

int init_shot1(OBJECT *obj, int x, int y, int angle);
int init_shot2(OBJECT *obj, int x, int y, int angle);
void shot1_update(OBJECT *obj);
void shot2_update(OBJECT *obj);
void draw_plain(OBJECT *obj);

#endif
