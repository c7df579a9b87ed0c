#include "objects/ship.h"

#include <algorithm>

#include <allegro.h>

#include "control/controls.h"
#include "display/dirty.h"
#include "objects/collide.h"
#include "objects/explosion.h"
#include "objects/motion.h"
#include "shell/frame.h"
#include "shell/resources.h"

OBJECT *ship1 = nullptr;
OBJECT *ship2 = nullptr;
int32_t kills1 = 0;
int32_t kills2 = 0;
void (*game_sound)(int sample, int x) = play_sound_at;

// The game's mode is always 640 wide; SCREEN_W is 0 until a mode is set.
static const int SCREEN_COLUMNS = 640;

// What sets one player's ship apart from the other's.
struct SHIP_RULES {
    OBJECT **own_pointer;   // cleared when the ship dies
    int32_t *killer_count;  // the other player's kills
    int idle_pic;
    int thrust_pic;
    int turn_step;
    int thrust_step;
    int speed_limit;        // forwards and, negated, backwards
    int player;             // index into player_controls
    int fire_sound;
    int (*fire_shots)(const OBJECT *ship); // -1 when a shot could not be made
};

static int fire_pair(const OBJECT *ship)
{
    int a = ship->angle;
    if (!create_object(OBJ_SHOT1, ship->x + rotate_x(60, 140, a), ship->y + rotate_y(60, 140, a),
                       (a - 1) & 255))
        return -1;
    if (!create_object(OBJ_SHOT1, ship->x + rotate_x(60, -140, a), ship->y + rotate_y(60, -140, a),
                       (a + 1) & 255))
        return -1;
    return 0;
}

static int fire_single(const OBJECT *ship)
{
    int a = ship->angle;
    if (!create_object(OBJ_SHOT2, ship->x + rotate_x(160, 0, a), ship->y + rotate_y(160, 0, a), a))
        return -1;
    return 0;
}

static const SHIP_RULES player1_rules = {
    &ship1, &kills2, SHIP1_PIC, SHIP1_THRUST_PIC, 4, 2, 50, 0, SND_FIRE1, fire_pair,
};

static const SHIP_RULES player2_rules = {
    &ship2, &kills1, SHIP2_PIC, SHIP2_THRUST_PIC, 2, 1, 38, 1, SND_FIRE2, fire_single,
};

static void init_ship(OBJECT *obj, int x, int y, int angle)
{
    obj->x = x;
    obj->y = y;
    obj->angle = angle;
    obj->speed = 0;
    obj->update_period = 10;
    obj->die = ship_die;
    obj->draw = draw_rotated;
}

int init_ship1(OBJECT *obj, int x, int y, int angle)
{
    init_ship(obj, x, y, angle);
    obj->fire_period = 100;
    obj->hit_points = 50;
    obj->damage = 75;
    obj->sprite = SHIP1_PIC;
    obj->radius_sq = 129 * 129;
    obj->update = ship1_update;
    obj->collide = ship1_collide;
    return 0;
}

int init_ship2(OBJECT *obj, int x, int y, int angle)
{
    init_ship(obj, x, y, angle);
    obj->fire_period = 250;
    obj->hit_points = 100;
    obj->damage = 175;
    obj->sprite = SHIP2_PIC;
    obj->radius_sq = 150 * 150;
    obj->update = ship2_update;
    obj->collide = ship2_collide;
    return 0;
}

static void update_ship(OBJECT *obj, const SHIP_RULES &rules)
{
    if (obj->hit_points < 1) {
        (*rules.killer_count)++;
        *rules.own_pointer = nullptr;
        kill_object(obj);
        return;
    }

    unsigned char held = player_controls[rules.player].held;
    obj->sprite = static_cast<signed char>(rules.idle_pic);
    if (held & CONTROL_LEFT)
        obj->angle = (obj->angle - rules.turn_step) & 255;
    if (held & CONTROL_RIGHT)
        obj->angle = (obj->angle + rules.turn_step) & 255;
    if (held & CONTROL_FORWARD) {
        obj->sprite = static_cast<signed char>(rules.thrust_pic);
        obj->speed = std::min(obj->speed + rules.thrust_step, rules.speed_limit);
    }
    if (held & CONTROL_REVERSE) {
        obj->sprite = static_cast<signed char>(rules.thrust_pic);
        obj->speed = std::max(obj->speed - rules.thrust_step, -rules.speed_limit);
    }

    if ((held & CONTROL_FIRE) && game_clock.load() - obj->last_fire > obj->fire_period) {
        // Out of memory: try again next update, without sound or move.
        if (rules.fire_shots(obj) != 0)
            return;
        game_sound(rules.fire_sound, obj->x);
        obj->last_fire = game_clock.load();
    }

    move_object(obj);
}

void ship1_update(OBJECT *obj)
{
    update_ship(obj, player1_rules);
}

void ship2_update(OBJECT *obj)
{
    update_ship(obj, player2_rules);
}

void draw_rotated(OBJECT *obj)
{
    BITMAP *image = static_cast<BITMAP *>(game_data[obj->sprite].dat);
    int left = picture_left(obj, image->w);
    int top = picture_top(obj, image->h);
    add_dirty_rect(left, top, image->w, image->h);
    rotate_sprite(double_buffer, image, left, top, itofix(obj->angle));
}

// The draws come in a fixed order, angle, y, x, so a seeded game replays.
static OBJECT *respawn(int kind)
{
    int angle = rand();
    int y = rand();
    int x = rand();
    return create_object(kind, x % 6400, y % 4800, angle % 256);
}

void respawn_ships()
{
    if (!ship1)
        ship1 = respawn(OBJ_SHIP1);
    if (!ship2)
        ship2 = respawn(OBJ_SHIP2);
}

int sound_pan(int x)
{
    int column = x / 10;
    return column * 256 / SCREEN_COLUMNS;
}

void play_sound_at(int sample, int x)
{
    SAMPLE *sound = static_cast<SAMPLE *>(game_data[sample].dat);
    play_sample(sound, 255, std::clamp(sound_pan(x), 0, 255), 1000, 0);
}
