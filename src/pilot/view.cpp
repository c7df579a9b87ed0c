#include "pilot/view.h"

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
// A ship whose picture has not jumped for this long stands still: a
// moving one jumps at least once in two of its moves, in ms.
static const uint32_t STILL_AFTER_MS = 22;

void forget_everything(WATCHER *watcher)
{
    watcher->shot_count = 0;
    watcher->looked = false;
    for (SEEN_SHIP &ship : watcher->ships)
        ship = {};
}

static bool near(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t reach)
{
    return std::abs(ax - bx) < reach && std::abs(ay - by) < reach;
}

// The ship as drawn now, with what the last look tells of its speed and
// since when it has been there.
static SEEN_SHIP see_ship(const SEEN_SHIP &before, const OBJECT *ship, bool looked, uint32_t now)
{
    SEEN_SHIP seen = {};
    seen.last_fire = now - NEVER_FIRED;
    if (!ship)
        return seen;
    seen.present = true;
    seen.x = ship->x;
    seen.y = ship->y;
    seen.angle = ship->angle;
    seen.hit_points = ship->hit_points;
    if (!looked || !before.present) {
        // Just come: it stands where it was made, its guns not yet fired.
        seen.since = seen.last_move = now;
        return seen;
    }
    seen.since = before.since;
    seen.last_fire = before.last_fire;
    int32_t dx = field_offset(before.x, seen.x, FIELD_PERIOD_X);
    int32_t dy = field_offset(before.y, seen.y, FIELD_PERIOD_Y);
    if (dx || dy || seen.angle != before.angle) {
        // A ship moves at most once between two looks, along its new heading.
        seen.last_move = now;
        seen.speed = static_cast<int32_t>(
            std::lround(dx * cos_table[seen.angle] + dy * sin_table[seen.angle]));
    } else {
        seen.last_move = before.last_move;
        seen.speed = now - before.last_move >= STILL_AFTER_MS ? 0 : before.speed;
    }
    return seen;
}

// When the shot was first seen, remembering it if it is new. The shots
// are remembered in the order of the object list, each object once, so
// the search starts after the last one found: nearly always the next.
static uint32_t first_seen(WATCHER *watcher, SHOT_MEMORY *kept, int *kept_count, const OBJECT *shot,
                           uint32_t now, int *hint, bool *is_new)
{
    *is_new = true;
    uint32_t seen_at = now;
    for (int n = 0, i = *hint; n < watcher->shot_count;
         n++, i = i + 1 < watcher->shot_count ? i + 1 : 0) {
        const SHOT_MEMORY &m = watcher->shots[i];
        if (m.object == shot) {
            if (near(m.x, m.y, shot->x, shot->y, SAME_SHOT_REACH)) {
                *is_new = false;
                seen_at = m.first_seen;
            }
            *hint = i + 1 < watcher->shot_count ? i + 1 : 0;
            break;
        }
    }
    if (*kept_count < REMEMBERED_SHOTS)
        kept[(*kept_count)++] = {shot, shot->x, shot->y, seen_at};
    return seen_at;
}

void look_at_field(WATCHER *watcher, PILOT_VIEW *view)
{
    uint32_t now = game_clock.load();
    view->at = now;
    view->shot_count = 0;
    const OBJECT *ships[2] = {ship1, ship2};
    for (int side = 0; side < 2; side++)
        view->ships[side] = see_ship(watcher->ships[side], ships[side], watcher->looked, now);

    SHOT_MEMORY kept[REMEMBERED_SHOTS];
    int kept_count = 0;
    int hint = 0;
    for (const OBJECT *obj = object_list.first; obj; obj = obj->next) {
        if (obj->kind != OBJ_SHOT1 && obj->kind != OBJ_SHOT2)
            continue;
        int side = obj->kind == OBJ_SHOT1 ? 0 : 1;
        bool is_new;
        uint32_t seen_at = first_seen(watcher, kept, &kept_count, obj, now, &hint, &is_new);
        const SEEN_SHIP &gun = view->ships[side];
        if (is_new && gun.present && near(gun.x, gun.y, obj->x, obj->y, GUN_REACH))
            view->ships[side].last_fire = now - 1; // fired at the step before the look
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
}
