// The wrapping world in tenths of a pixel, headings of 256 to a turn,
// the sine and cosine tables, and moving an object along its heading.
#ifndef KREL_MOTION_H
#define KREL_MOTION_H

#include <cstdint>

#include "objects/object.h"

enum { FIELD_PERIOD_X = 6500, FIELD_PERIOD_Y = 4900, FIELD_MARGIN = 100 };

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
