/*
 * Creates, updates, draws and destroys the game's objects, which live in one doubly linked list.
 * init_objects must run first, because create_object looks up the kind's initialiser in
 * kind_table. The initialiser fills in the action pointers, and the passes work through those
 * without knowing the kind. Removal frees the record, so no pointer to it may be used afterwards.
 */
#include "objects/object.h"

#include <cstdio>
#include <cstdlib>

#include "core/alloc.h"
#include "core/clock.h"
#include "objects/explosion.h"
#include "objects/ship.h"
#include "objects/shot.h"

OBJECT_LIST object_list = {nullptr, nullptr};
KIND_INIT *kind_table = nullptr;

int init_objects()
{
    kind_table = static_cast<KIND_INIT *>(game_malloc(OBJ_KIND_COUNT * sizeof(KIND_INIT)));
    if (!kind_table) {
        fprintf(stderr, "Not enough memory for object stats.\n");
        return -1;
    }
    kind_table[OBJ_SHIP1] = init_ship1;
    kind_table[OBJ_SHOT1] = init_shot1;
    kind_table[OBJ_SHIP2] = init_ship2;
    kind_table[OBJ_SHOT2] = init_shot2;
    kind_table[OBJ_EXPLOSION] = init_explosion;
    object_list.first = nullptr;
    object_list.last = nullptr;
    return 0;
}

void free_objects()
{
    // remove_object skips the die actions, so no ship leaves an explosion while the list empties.
    while (object_list.first)
        remove_object(object_list.last);
    free(kind_table);
    kind_table = nullptr;
}

OBJECT *create_object(int kind, int x, int y, int angle)
{
    OBJECT *obj = static_cast<OBJECT *>(game_malloc(sizeof(OBJECT)));
    if (!obj) {
        fprintf(stderr, "Not enough memory for object\n");
        return nullptr;
    }

    obj->prev = object_list.last;
    obj->next = nullptr;
    if (object_list.last)
        object_list.last->next = obj;
    else
        object_list.first = obj;
    object_list.last = obj;

    obj->kind = static_cast<unsigned char>(kind);
    kind_table[kind](obj, x, y, angle);

    // Stamped one period in the past, so the first update and the first
    // shot fall due as soon as the clock moves on.
    uint32_t now = game_clock.load();
    obj->born = now;
    // The subtraction may wrap: at clock 0 with a period of 10 this stores 4294967286, and at
    // clock 1 the unsigned difference is 11.
    obj->last_update = now - obj->update_period;
    obj->last_fire = now - obj->fire_period;
    return obj;
}

void remove_object(OBJECT *obj)
{
    if (obj->next)
        obj->next->prev = obj->prev;
    else
        object_list.last = obj->prev;
    if (obj->prev)
        obj->prev->next = obj->next;
    else
        object_list.first = obj->next;
    free(obj);
}

void kill_object(OBJECT *obj)
{
    // The action runs while obj is still whole, since ship_die reads its place and speed.
    if (obj->die)
        obj->die(obj);
    remove_object(obj);
}

void update_objects()
{
    OBJECT *obj = object_list.first;
    while (obj) {
        // The update may remove obj, so its successor is taken first.
        OBJECT *next = obj->next;
        uint32_t now = game_clock.load();
        // Strictly more than the period: with 10, an object updated at 100 is next due at 111.
        if (obj->update && now - obj->last_update > obj->update_period) {
            obj->last_update = now;
            obj->update(obj);
        }
        obj = next;
    }
}

void draw_objects()
{
    for (OBJECT *obj = object_list.first; obj; obj = obj->next) {
        if (obj->draw)
            obj->draw(obj);
    }
}
