/*
 * Turns a dying ship into an explosion and runs it to its end. ship_die, reached through
 * kill_object, creates it; update_objects and draw_objects then call the actions that
 * init_explosion stored in it.
 */
#include "objects/explosion.h"

#include "data/resources.h"
#include "objects/motion.h"
#include "objects/ship.h"
#include "screen/dirty.h"
#include "screen/explosion_frames.h"

void ship_die(OBJECT *ship)
{
    OBJECT *explosion = create_object(OBJ_EXPLOSION, ship->x, ship->y, ship->angle);
    if (!explosion)
        return;
    // Replaces the 0 that init_explosion set. The cast drops the fraction, so a ship's 50 becomes
    // 33.
    explosion->speed = static_cast<int32_t>(ship->speed / 1.5);
    game_sound(SND_EXPLOSION, ship->x);
}

int init_explosion(OBJECT *obj, int x, int y, int angle)
{
    obj->x = x;
    obj->y = y;
    obj->angle = angle;
    obj->speed = 0;
    obj->update_period = 5;
    obj->fire_period = 0;
    obj->hit_points = 200;
    obj->damage = 0;
    obj->sprite = 0;
    // Ships and shots can still touch it by their own radius, but with no collide action it deals
    // no damage back.
    obj->radius_sq = 0;
    obj->update = explosion_update;
    obj->die = nullptr;
    obj->draw = explosion_draw;
    obj->collide = nullptr;
    return 0;
}

// The frame counter runs 0..63 while shown; the 64th update ends it.
void explosion_update(OBJECT *obj)
{
    obj->sprite++;
    if (obj->sprite >= EXPLOSION_FRAME_COUNT) {
        remove_object(obj);
        return;
    }
    move_object(obj);
}

void explosion_draw(OBJECT *obj)
{
    RLE_SPRITE *frame = explosion_frames[obj->sprite];
    if (!frame)
        return;
    int left = picture_left(obj, frame->w);
    int top = picture_top(obj, frame->h);
    add_dirty_rect(left, top, frame->w, frame->h);
    draw_rle_sprite(double_buffer, frame, left, top);
}
