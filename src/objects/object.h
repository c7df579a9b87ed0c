// The one record of every ship, shot and explosion, the list that owns
// them in order of creation, and the update and draw passes over it.
#ifndef KREL_OBJECT_H
#define KREL_OBJECT_H

#include <cstdint>

enum { OBJ_SHIP1, OBJ_SHOT1, OBJ_SHIP2, OBJ_SHOT2, OBJ_EXPLOSION, OBJ_KIND_COUNT };

struct OBJECT {
    int32_t x;
    int32_t y;
    int32_t speed;
    uint32_t update_period;
    int32_t angle;
    uint32_t fire_period;
    int32_t hit_points;
    int32_t damage;
    signed char sprite;
    unsigned char kind;
    int32_t radius_sq;
    uint32_t last_update;
    uint32_t born;
    uint32_t last_fire;
    void (*update)(OBJECT *obj);
    void (*die)(OBJECT *obj);
    void (*draw)(OBJECT *obj);
    int (*collide)(OBJECT *self, OBJECT *other);
    OBJECT *next;
    OBJECT *prev;
};

struct OBJECT_LIST {
    OBJECT *first;
    OBJECT *last;
};

// A kind's initialiser: stores x, y and angle and fills every field but
// kind, the three stamps and the links. Always returns 0.
typedef int (*KIND_INIT)(OBJECT *obj, int x, int y, int angle);

extern OBJECT_LIST object_list;
extern KIND_INIT *kind_table;

int init_objects();
void free_objects();
OBJECT *create_object(int kind, int x, int y, int angle);
void remove_object(OBJECT *obj);
void kill_object(OBJECT *obj);
void update_objects();
void draw_objects();

#endif
