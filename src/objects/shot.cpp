/*
 * Sets up both players' shots, flies them and ends them by age. The two initialisers share
 * init_shot and then set what differs, including the update that picks the kind's row in
 * shot_lives. Age is counted from the born stamp, which create_object sets after the initialiser
 * returns.
 */
#include "objects/shot.h"

#include "core/clock.h"
#include "data/resources.h"
#include "objects/collide.h"
#include "objects/motion.h"
#include "objects/ship.h"
#include "screen/dirty.h"

// Fields every shot shares; the kind's initialiser sets the rest.
static void init_shot(OBJECT *obj, int x, int y, int angle)
{
    obj->x = x;
    obj->y = y;
    obj->angle = angle;
    obj->update_period = 3;
    obj->fire_period = 0;
    obj->hit_points = 1;
    obj->die = nullptr;
}

int init_shot1(OBJECT *obj, int x, int y, int angle)
{
    init_shot(obj, x, y, angle);
    // Three pixels a move; at a move every 4 ms the shot covers about 560 pixels in its 750 ms.
    obj->speed = 30;
    obj->damage = 17;
    obj->sprite = SHOT1_PIC;
    // objects_touch adds the squares: 400 and the cruiser's 22500 give a touching distance of
    // about 151 units, not 170.
    obj->radius_sq = 20 * 20;
    obj->update = shot1_update;
    obj->draw = draw_plain;
    obj->collide = shot1_collide;
    return 0;
}

int init_shot2(OBJECT *obj, int x, int y, int angle)
{
    init_shot(obj, x, y, angle);
    obj->speed = 20;
    obj->damage = 50;
    obj->sprite = SHOT2_PIC;
    obj->radius_sq = 59 * 59;
    obj->update = shot2_update;
    obj->draw = draw_rotated;
    obj->collide = shot2_collide;
    return 0;
}

const SHOT_LIFE shot_lives[2] = {{500, 750}, {800, 1200}};

static uint32_t age(const OBJECT *obj)
{
    return game_clock.load() - obj->born;
}

static void age_and_move(OBJECT *obj, const SHOT_LIFE &life, int fade_pic)
{
    if (age(obj) > life.fade_age) {
        if (age(obj) > life.life) {
            // This frees obj, so the return must come before move_object.
            remove_object(obj);
            return;
        }
        obj->sprite = static_cast<signed char>(fade_pic);
    }
    move_object(obj);
}

void shot1_update(OBJECT *obj)
{
    age_and_move(obj, shot_lives[0], SHOT1_FADE_PIC);
}

void shot2_update(OBJECT *obj)
{
    age_and_move(obj, shot_lives[1], SHOT2_FADE_PIC);
}

void draw_plain(OBJECT *obj)
{
    BITMAP *image = static_cast<BITMAP *>(game_data[obj->sprite].dat);
    int left = picture_left(obj, image->w);
    int top = picture_top(obj, image->h);
    add_dirty_rect(left, top, image->w, image->h);
    draw_sprite(double_buffer, image, left, top);
}
