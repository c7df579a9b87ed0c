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
// The point (a, b) of a ship's frame turned to its heading: where its
// guns place their shots. Inline, since the pilot asks it in its inner loops.
inline int rotate_x(int a, int b, int angle)
{
    return static_cast<int>(a * cos_table[angle] - b * sin_table[angle]);
}

inline int rotate_y(int a, int b, int angle)
{
    return static_cast<int>(b * cos_table[angle] + a * sin_table[angle]);
}

void move_object(OBJECT *obj);

// Top-left screen corner of a w by h picture centred on obj's pixel.
int picture_left(const OBJECT *obj, int w);
int picture_top(const OBJECT *obj, int h);

#endif
