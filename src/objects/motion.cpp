#include "objects/motion.h"

#include <cmath>

#include "core/hash.h"

double sin_table[257];
double cos_table[257];

uint64_t angle_tables_hash()
{
    return fnv1a(fnv1a(FNV_START, sin_table, sizeof sin_table), cos_table, sizeof cos_table);
}

void init_trig_tables()
{
    for (int i = 0; i <= 256; i++) {
        double radians = i * M_PI / 128;
        sin_table[i] = sin(radians);
        cos_table[i] = cos(radians);
    }

    // Exact quarter points, so the four axis headings move along one
    // coordinate only.
    static const struct {
        int index;
        double sine;
        double cosine;
    } quarters[] = {{0, 0, 1}, {64, 1, 0}, {128, 0, -1}, {192, -1, 0}, {256, 0, 1}};
    for (const auto &q : quarters) {
        sin_table[q.index] = q.sine;
        cos_table[q.index] = q.cosine;
    }
}

// One correction is enough: nothing moves or is placed more than a
// period beyond the field.
static int32_t wrap(int32_t v, int32_t period)
{
    if (v < -FIELD_MARGIN)
        return v + period;
    if (v > period)
        return v - period;
    return v;
}

void move_object(OBJECT *obj)
{
    // No fraction is carried over: each step is cut toward zero.
    int32_t x = static_cast<int32_t>(obj->x + obj->speed * cos_table[obj->angle]);
    int32_t y = static_cast<int32_t>(obj->y + obj->speed * sin_table[obj->angle]);
    obj->x = wrap(x, FIELD_PERIOD_X);
    obj->y = wrap(y, FIELD_PERIOD_Y);
}

int picture_left(const OBJECT *obj, int w)
{
    return obj->x / 10 - w / 2;
}

int picture_top(const OBJECT *obj, int h)
{
    return obj->y / 10 - h / 2;
}
