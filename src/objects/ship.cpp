/*
 * Runs both players' ships through one shared body of code, driven by tables indexed by player.
 * The kind's initialiser installs the actions; ship1_update and ship2_update then pass their
 * SHIP_RULES to update_ship, which handles death, turning, thrust, firing and movement in that
 * order. A death clears ship1 or ship2, and respawn_ships fills whichever is null. Sounds go
 * through game_sound and then sample_player, both replaceable pointers.
 */
#include "objects/ship.h"

#include <algorithm>

#include <allegro.h>

#include "core/clock.h"
#include "core/controls.h"
#include "core/world.h"
#include "data/resources.h"
#include "objects/collide.h"
#include "objects/explosion.h"
#include "objects/motion.h"
#include "screen/dirty.h"
#include "screen/scale.h"

OBJECT *ship1 = nullptr;
OBJECT *ship2 = nullptr;
int32_t kills1 = 0;
int32_t kills2 = 0;
void (*game_sound)(int sample, int x) = play_sound_at;
void (*sample_player)(const SAMPLE *sample, int volume, int pan, int pitch) = play_on_library;

// play_sample's volume and pan run 0..255; a pitch of 1000 is the sample's own.
enum { FULL_VOLUME = 255, PAN_STEPS = 256, OWN_PITCH = 1000 };

// One cruiser shell of 50 destroys the fighter, while the cruiser's 100 points take six fighter
// shots of 17. Ramming costs points at each collision pass while the ships touch, so the fighter's
// 75 finishes the cruiser on the second pass.
const SHIP_BUILD ship_builds[2] = {{10, 100, 50, 75, 129}, {10, 250, 100, 175, 150}};

// From rest the fighter reaches top speed in 25 updates and turns full circle in 64; the cruiser
// needs 38 and 128.
const SHIP_HANDLING ship_handling[2] = {{4, 2, 50}, {2, 1, 38}};

// Each gun sits off the centre line, and its shot is turned one step back toward that line.
static const GUN fighter_guns[] = {{60, 140, -1}, {60, -140, 1}};
static const GUN cruiser_guns[] = {{160, 0, 0}};
static_assert(sizeof fighter_guns / sizeof *fighter_guns <= MOST_GUNS &&
                  sizeof cruiser_guns / sizeof *cruiser_guns <= MOST_GUNS,
              "a ship with more guns than MOST_GUNS");
const SHIP_GUNS ship_guns[2] = {{fighter_guns, 2, OBJ_SHOT1}, {cruiser_guns, 1, OBJ_SHOT2}};

// What sets one player's ship apart from the other's.
struct SHIP_RULES {
    OBJECT **own_pointer;  // cleared when the ship dies
    int32_t *killer_count; // the other player's kills
    int idle_pic;
    int thrust_pic;
    int player; // index into player_controls and the tables above
    int fire_sound;
};

static const SHIP_RULES player1_rules = {
    &ship1, &kills2, SHIP1_PIC, SHIP1_THRUST_PIC, 0, SND_FIRE1,
};

static const SHIP_RULES player2_rules = {
    &ship2, &kills1, SHIP2_PIC, SHIP2_THRUST_PIC, 1, SND_FIRE2,
};

// -1 when a shot could not be made; the shots made before it stay.
static int fire_guns(const OBJECT *ship, const SHIP_GUNS &guns)
{
    int a = ship->angle;
    for (int i = 0; i < guns.count; i++) {
        const GUN &gun = guns.guns[i];
        // A fighter at heading 64 places its first shot at x - 140, y + 60. At heading 0 that
        // shot's turn gives -1, outside the trig tables, hence heading_of.
        if (!create_object(guns.shot_kind, ship->x + rotate_x(gun.ahead, gun.side, a),
                           ship->y + rotate_y(gun.ahead, gun.side, a), heading_of(a + gun.turn)))
            return -1;
    }
    return 0;
}

static void init_ship(OBJECT *obj, int x, int y, int angle, const SHIP_BUILD &build)
{
    obj->x = x;
    obj->y = y;
    obj->angle = angle;
    obj->speed = 0;
    obj->update_period = build.update_period;
    obj->fire_period = build.fire_period;
    obj->hit_points = build.hit_points;
    obj->damage = build.damage;
    obj->radius_sq = build.radius * build.radius;
    obj->die = ship_die;
    obj->draw = draw_rotated;
}

int init_ship1(OBJECT *obj, int x, int y, int angle)
{
    init_ship(obj, x, y, angle, ship_builds[0]);
    obj->sprite = SHIP1_PIC;
    obj->update = ship1_update;
    obj->collide = ship1_collide;
    return 0;
}

int init_ship2(OBJECT *obj, int x, int y, int angle)
{
    init_ship(obj, x, y, angle, ship_builds[1]);
    obj->sprite = SHIP2_PIC;
    obj->update = ship2_update;
    obj->collide = ship2_collide;
    return 0;
}

static void update_ship(OBJECT *obj, const SHIP_RULES &rules)
{
    // The collision pass only subtracts hit points; death waits for this update. The ship's
    // pointer is cleared before kill_object frees the record, so it never points at freed memory.
    if (obj->hit_points < 1) {
        (*rules.killer_count)++;
        *rules.own_pointer = nullptr;
        kill_object(obj);
        return;
    }

    unsigned char held = player_controls[rules.player].held;
    const SHIP_HANDLING &handling = ship_handling[rules.player];
    obj->sprite = static_cast<signed char>(rules.idle_pic);
    if (held & CONTROL_LEFT)
        obj->angle = heading_of(obj->angle - handling.turn_step);
    if (held & CONTROL_RIGHT)
        obj->angle = heading_of(obj->angle + handling.turn_step);
    // Speed stays as it is when no thrust is held. With both held the two steps cancel, except at
    // full speed forward: the fighter's 50 is capped at 50, then drops to 48.
    if (held & CONTROL_FORWARD) {
        obj->sprite = static_cast<signed char>(rules.thrust_pic);
        obj->speed = std::min(obj->speed + handling.thrust_step, handling.speed_limit);
    }
    if (held & CONTROL_REVERSE) {
        obj->sprite = static_cast<signed char>(rules.thrust_pic);
        obj->speed = std::max(obj->speed - handling.thrust_step, -handling.speed_limit);
    }

    // With updates 11 ms apart, a period of 100 is first exceeded after ten of them, so the
    // fighter fires every 110 ms.
    if ((held & CONTROL_FIRE) && game_clock.load() - obj->last_fire > obj->fire_period) {
        // Out of memory: try again next update, without sound or move.
        if (fire_guns(obj, ship_guns[rules.player]) != 0)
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
    // Allegro's fixed-point angles also count 256 to a turn, so the heading needs only itofix.
    rotate_sprite(double_buffer, image, left, top, itofix(obj->angle));
}

// The draws come in a fixed order, angle, y, x, so a seeded game replays.
static OBJECT *respawn(int kind)
{
    // Separate statements, because C++ does not fix the order in which a call's arguments are
    // evaluated.
    int angle = rand();
    int y = rand();
    int x = rand();
    return create_object(kind, x % RESPAWN_SPAN_X, y % RESPAWN_SPAN_Y, angle % HEADING_COUNT);
}

void respawn_ships()
{
    // A failed creation leaves the pointer null, so a later call tries again.
    if (!ship1)
        ship1 = respawn(OBJ_SHIP1);
    if (!ship2)
        ship2 = respawn(OBJ_SHIP2);
}

int sound_pan(int x)
{
    int column = x / WORLD_UNITS_PER_PIXEL;
    // The picture's width, not SCREEN_W, which is 0 until a mode is set.
    return column * PAN_STEPS / GAME_W;
}

void play_on_library(const SAMPLE *sample, int volume, int pan, int pitch)
{
    play_sample(sample, volume, pan, pitch, 0);
}

void play_sound_at(int sample, int x)
{
    const SAMPLE *sound = static_cast<const SAMPLE *>(game_data[sample].dat);
    sample_player(sound, FULL_VOLUME, std::clamp(sound_pan(x), 0, PAN_STEPS - 1), OWN_PITCH);
}
