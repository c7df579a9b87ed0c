#include "objects/collide.h"

int objects_touch(const OBJECT *a, const OBJECT *b)
{
    // Plain distance, not wrapped: nothing touches across an edge.
    int32_t dx = b->x - a->x;
    int32_t dy = b->y - a->y;
    return dx * dx + dy * dy < a->radius_sq + b->radius_sq;
}

void collide_one(OBJECT *obj)
{
    if (!obj->collide)
        return;
    for (OBJECT *other = object_list.first; other; other = other->next) {
        if (other == obj)
            continue;
        // A nonzero result means obj may be gone: stop touching it.
        if (objects_touch(obj, other) && obj->collide(obj, other))
            return;
    }
}

void collide_objects()
{
    OBJECT *obj = object_list.first;
    while (obj) {
        OBJECT *next = obj->next;
        collide_one(obj);
        obj = next;
    }
}

static bool player1_side(const OBJECT *obj)
{
    return obj->kind == OBJ_SHIP1 || obj->kind == OBJ_SHOT1;
}

static bool player2_side(const OBJECT *obj)
{
    return obj->kind == OBJ_SHIP2 || obj->kind == OBJ_SHOT2;
}

int ship1_collide(OBJECT *self, OBJECT *other)
{
    if (!player1_side(other))
        other->hit_points -= self->damage;
    return 0;
}

int ship2_collide(OBJECT *self, OBJECT *other)
{
    if (!player2_side(other))
        other->hit_points -= self->damage;
    return 0;
}

// A shot hits once and is spent; explosions count as the other side.
int shot1_collide(OBJECT *self, OBJECT *other)
{
    if (player1_side(other))
        return 0;
    other->hit_points -= self->damage;
    kill_object(self);
    return 1;
}

int shot2_collide(OBJECT *self, OBJECT *other)
{
    if (player2_side(other))
        return 0;
    other->hit_points -= self->damage;
    kill_object(self);
    return 1;
}
