// The sine and cosine tables for the headings, and moving an object
// along its heading on the wrapping field (core/world.h).
#ifndef KREL_MOTION_H
#define KREL_MOTION_H

#include <cstdint>

#include "core/world.h"
#include "objects/object.h"

extern double sin_table[257];
extern double cos_table[257];

void init_trig_tables();
// Two C libraries may round sin and cos differently, and then the same
// controls fly two different games: two machines compare this first.
uint64_t angle_tables_hash();
int rotate_x(int a, int b, int angle);
int rotate_y(int a, int b, int angle);
void move_object(OBJECT *obj);

// Top-left screen corner of a w by h picture centred on obj's pixel.
int picture_left(const OBJECT *obj, int w);
int picture_top(const OBJECT *obj, int h);

#endif
