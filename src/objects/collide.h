// The collision pass: every object against every other, and the collide
// actions that make up the damage rules.
#ifndef KREL_COLLIDE_H
#define KREL_COLLIDE_H

#include "objects/object.h"

int objects_touch(const OBJECT *a, const OBJECT *b);
void collide_one(OBJECT *obj);
void collide_objects();

int ship1_collide(OBJECT *self, OBJECT *other);
int shot1_collide(OBJECT *self, OBJECT *other);
int ship2_collide(OBJECT *self, OBJECT *other);
int shot2_collide(OBJECT *self, OBJECT *other);

#endif
