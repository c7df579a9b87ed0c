// The world's fixed numbers. Positions are in tenths of a screen pixel;
// headings run 0 to 255 for a whole turn, 0 pointing right and 64 down.
#ifndef KREL_WORLD_H
#define KREL_WORLD_H

enum { WORLD_UNITS_PER_PIXEL = 10, HEADING_COUNT = 256 };

// The heading a turn comes to, whichever way round it went.
inline int heading_of(int angle)
{
    return angle & (HEADING_COUNT - 1);
}

// The 640 x 480 picture in world units.
enum { VIEW_W = 6400, VIEW_H = 4800 };

// The field wraps with these periods, ten pixels more than the picture
// each way: after a move x lies from -FIELD_MARGIN to FIELD_PERIOD_X, y
// likewise, so an object stands a little beyond an edge before it is
// carried to the other side.
enum { FIELD_PERIOD_X = 6500, FIELD_PERIOD_Y = 4900, FIELD_MARGIN = 100 };

// Where a match begins: Player 1 on the right heading up, Player 2 on the
// left heading down, both halfway down the picture.
struct START_PLACE {
    int x, y, angle;
};
constexpr START_PLACE start_places[2] = {{4800, 2400, 192}, {1600, 2400, 64}};

// A ship brought back comes somewhere on the picture, never in the wrap
// margins: x below RESPAWN_SPAN_X, y below RESPAWN_SPAN_Y.
enum { RESPAWN_SPAN_X = VIEW_W, RESPAWN_SPAN_Y = VIEW_H };

#endif
