// What a dying ship leaves: an explosion drifting through 64 frames.
#ifndef KREL_EXPLOSION_H
#define KREL_EXPLOSION_H

#include "objects/object.h"

void ship_die(OBJECT *ship);
int init_explosion(OBJECT *obj, int x, int y, int angle);
void explosion_update(OBJECT *obj);
void explosion_draw(OBJECT *obj);

#endif
