#include "pilot/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/clock.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/shot.h"
#include "pilot/predict.h"

// A remembered shot is the same one if it is no farther than this from
// where it was, in tenths of a pixel: it moves 30 every 4 ms at most, and
// a watcher looks at least every few tens of milliseconds.
static const int32_t SAME_SHOT_REACH = 600;
// A new shot this close to a ship came from its guns.
static const int32_t GUN_REACH = 400;
// Half the clock's range back: a fire time before the game began.
static const uint32_t NEVER_FIRED = 0x80000000u;
// How much of the gap to each new reading the pace closes.
static const double PACE_FOLLOW = 1.0 / 8;
// Frames this much longer than a shot's step move it more than once.
static const double FRAME_A_STEP = 1.25;

static void start_reading(PACE_READING *reading, double ms)
{
    *reading = {ms, {ms, ms}, false};
}

// The middle of three leaves out the odd move a ship makes too slowly
// to show, and a frame that came late.
static void note_interval(PACE_READING *reading, double ms)
{
    double a = reading->last[0], b = reading->last[1];
    double middle = std::max(std::min(a, b), std::min(std::max(a, b), ms));
    reading->last[0] = b;
    reading->last[1] = ms;
    reading->ms += (middle - reading->ms) * PACE_FOLLOW;
    reading->read = true;
}

static uint32_t whole_ms(double ms)
{
    return std::max(1u, uint32_t(std::lround(ms)));
}

// The same frames hold back both sides' things: a side whose ship or
// shots have not been timed yet (a ship that sits still, or never fires)
// goes at the pace read of the other's, as their rules compare.
static double paced_ms(const PACE_READING readings[2], int side, uint32_t SIDE_RULES::*step)
{
    const PACE_READING &own = readings[side], &other = readings[1 - side];
    if (own.read || !other.read)
        return own.ms;
    return other.ms * double(side_rules(side).*step) / double(side_rules(1 - side).*step);
}

void forget_everything(WATCHER *watcher)
{
    watcher->shot_count = 0;
    watcher->looked = false;
    for (SEEN_SHIP &ship : watcher->ships)
        ship = {};
    watcher->paced = false;
}

// Until it has watched, the game goes at the pace its rules allow.
static void start_pace(WATCHER *watcher)
{
    start_reading(&watcher->frames, 1);
    for (int side = 0; side < 2; side++) {
        start_reading(&watcher->moves[side], side_rules(side).ship_step_ms);
        start_reading(&watcher->shot_steps[side], side_rules(side).shot_step_ms);
    }
    watcher->paced = true;
}

static bool near(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t reach)
{
    return std::abs(ax - bx) < reach && std::abs(ay - by) < reach;
}

// The ship as drawn now, with what the last look tells of its speed and
// since when it has been there; what it sees move moved at `moved`.
static SEEN_SHIP see_ship(WATCHER *watcher, int side, const OBJECT *ship, uint32_t now,
                          uint32_t moved)
{
    const SEEN_SHIP &before = watcher->ships[side];
    SEEN_SHIP seen = {};
    seen.last_fire = now - NEVER_FIRED;
    // A game that steps its world a millisecond at a time moves each shot
    // several times a frame when frames are slow, a ship's picture then
    // jumps by one move or two, and new shots move within the frame.
    const double shot_step = paced_ms(watcher->shot_steps, side, &SIDE_RULES::shot_step_ms);
    seen.move_ms = whole_ms(paced_ms(watcher->moves, side, &SIDE_RULES::ship_step_ms));
    seen.shot_step_ms = whole_ms(shot_step);
    seen.shot_first_ms =
        watcher->frames.ms <= FRAME_A_STEP * shot_step ? whole_ms(watcher->frames.ms) : 1;
    if (!ship)
        return seen;
    seen.present = true;
    seen.x = ship->x;
    seen.y = ship->y;
    seen.angle = ship->angle;
    seen.hit_points = ship->hit_points;
    if (!watcher->looked || !before.present) {
        // Just come: it stands where it was made, its guns not yet fired.
        seen.since = seen.last_move = now;
        seen.moved_at = moved;
        return seen;
    }
    seen.since = before.since;
    seen.last_fire = before.last_fire;
    int32_t dx = field_offset(before.x, seen.x, FIELD_PERIOD_X);
    int32_t dy = field_offset(before.y, seen.y, FIELD_PERIOD_Y);
    if (dx || dy || seen.angle != before.angle) {
        // A ship moves at most once between two looks, along its new heading.
        seen.last_move = now;
        seen.moved_at = moved;
        seen.speed = static_cast<int32_t>(
            std::lround(dx * cos_table[seen.angle] + dy * sin_table[seen.angle]));
        // Going this fast, it moved visibly at each move since the last jump.
        // Only frames that move a shot once move a ship once.
        if (now - moved <= FRAME_A_STEP * shot_step &&
            std::abs(before.speed) >= side_rules(side).thrust_step + 2)
            note_interval(&watcher->moves[side], moved - before.moved_at);
    } else {
        seen.last_move = before.last_move;
        seen.moved_at = before.moved_at;
        // A moving one jumps at least once in two of its moves.
        seen.speed = now - before.last_move >= 2 * seen.move_ms ? 0 : before.speed;
    }
    return seen;
}

// When the shot was first seen, remembering it if it is new. The shots
// are remembered in the order of the object list, each object once, so
// the search starts after the last one found: nearly always the next.
// A shot moves at every step of its life, so the times between its moves
// tell how often shots move: one reading a side a look is plenty.
static uint32_t first_seen(WATCHER *watcher, SHOT_MEMORY *kept, int *kept_count, const OBJECT *shot,
                           int side, uint32_t now, int *hint, bool *is_new, bool *timed)
{
    *is_new = true;
    SHOT_MEMORY seen = {shot, shot->x, shot->y, now, 0, false};
    for (int n = 0, i = *hint; n < watcher->shot_count;
         n++, i = i + 1 < watcher->shot_count ? i + 1 : 0) {
        const SHOT_MEMORY &m = watcher->shots[i];
        if (m.object == shot) {
            if (near(m.x, m.y, shot->x, shot->y, SAME_SHOT_REACH)) {
                *is_new = false;
                seen.first_seen = m.first_seen;
                seen.moved_at = m.moved_at;
                seen.seen_moving = m.seen_moving;
                int32_t dx = field_offset(m.x, shot->x, FIELD_PERIOD_X);
                int32_t dy = field_offset(m.y, shot->y, FIELD_PERIOD_Y);
                if (dx || dy) {
                    if (m.seen_moving && !timed[side]) {
                        // The steps since its last move: each is its speed
                        // but for the cut of a tenth or so.
                        double steps =
                            std::max(1.0, std::round(std::sqrt(double(dx) * dx + double(dy) * dy) /
                                                     std::abs(shot->speed)));
                        note_interval(&watcher->shot_steps[side],
                                      (watcher->looked_at - m.moved_at) / steps);
                        timed[side] = true;
                    }
                    seen.moved_at = watcher->looked_at;
                    seen.seen_moving = true;
                }
            }
            *hint = i + 1 < watcher->shot_count ? i + 1 : 0;
            break;
        }
    }
    if (*kept_count < REMEMBERED_SHOTS)
        kept[(*kept_count)++] = seen;
    return seen.first_seen;
}

void look_at_field(WATCHER *watcher, PILOT_VIEW *view)
{
    uint32_t now = game_clock.load();
    view->at = now;
    view->shot_count = 0;
    // The rules' pace is known once the object kinds are: with anything
    // on the field.
    if (!watcher->paced && object_list.first)
        start_pace(watcher);
    if (watcher->paced && watcher->looked)
        note_interval(&watcher->frames, now - watcher->looked_at);
    // Things move after the frame's look, so what a look sees move moved
    // at the look before.
    const uint32_t moved = watcher->looked ? watcher->looked_at : now - 1;
    const OBJECT *ships[2] = {ship1, ship2};
    for (int side = 0; side < 2; side++)
        view->ships[side] = see_ship(watcher, side, ships[side], now, moved);

    SHOT_MEMORY kept[REMEMBERED_SHOTS];
    int kept_count = 0;
    int hint = 0;
    bool timed[2] = {false, false};
    for (const OBJECT *obj = object_list.first; obj; obj = obj->next) {
        if (obj->kind != OBJ_SHOT1 && obj->kind != OBJ_SHOT2)
            continue;
        int side = obj->kind == OBJ_SHOT1 ? 0 : 1;
        bool is_new;
        uint32_t seen_at =
            first_seen(watcher, kept, &kept_count, obj, side, now, &hint, &is_new, timed);
        const SEEN_SHIP &gun = view->ships[side];
        // Fired in the frame before the look, as its guns' ship moved.
        if (is_new && gun.present && near(gun.x, gun.y, obj->x, obj->y, GUN_REACH))
            view->ships[side].last_fire = moved;
        if (view->shot_count == VIEW_SHOTS)
            continue;
        SEEN_SHOT &seen = view->shots[view->shot_count++];
        seen.x = obj->x;
        seen.y = obj->y;
        seen.speed = obj->speed;
        seen.angle = obj->angle;
        seen.side = side;
        seen.gone_by = seen_at + shot_lives[side].life;
    }
    for (int i = 0; i < kept_count; i++)
        watcher->shots[i] = kept[i];
    watcher->shot_count = kept_count;
    watcher->ships[0] = view->ships[0];
    watcher->ships[1] = view->ships[1];
    watcher->looked = true;
    watcher->looked_at = now;
}
