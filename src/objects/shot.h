// Both players' shots: a fixed life with a fading picture at its end.
#ifndef KREL_SHOT_H
#define KREL_SHOT_H

#include "objects/object.h"

int init_shot1(OBJECT *obj, int x, int y, int angle);
int init_shot2(OBJECT *obj, int x, int y, int angle);
void shot1_update(OBJECT *obj);
void shot2_update(OBJECT *obj);
void draw_plain(OBJECT *obj);

#endif
