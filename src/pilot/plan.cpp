#include "pilot/plan.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/controls.h"
#include "objects/motion.h"
#include "objects/object.h"

// Values of what may happen, in one scale: losing the ship costs
// DEATH_COST; destroying the other one in a ram makes up KILL_GAIN of it,
// less than all, since the stronger pilot gains more from fighting on.
static const double DEATH_COST = 1000;
static const double KILL_GAIN = 550;
// Ships that touch hurt each other at every pass of the collisions until
// one of them moves away, and the game makes several passes between two
// moves of a ship.
static const int RAM_PASSES = 2;
// How near, as a share of the squared touching distance, a pass of the
// other ship counts as a ram: the cruiser keeps more room, since the
// fighter turns twice as fast and a pass that just misses on the pilot's
// straight guess of its course hits once it turns in. Less than 4: the
// quick test of two paths takes things 40 pixels apart as far.
static const double RAM_ROOM[2] = {1.2, 3};

// The share of the aim and range costs at its end that a plan pays whose
// own shell dooms the other ship on the way.
static const double BROKEN_OFF_END_SHARE = 0.25;

// The best pilot plays the second row. Either ship fears the
// other's next two volleys as a shooter who leads would aim them, so it
// does not sit still in a stream of shots. Its cruiser counts a bolt at
// more than its share of the hit points, since they stay lost until the
// ship is; holds its nose on the fighter's lead more and prizes the bare
// chance of a shot less; and while the fighter's shots come, fires only a
// shell that passes near the fighter's middle, between the pair the
// fighter sends back along the same line, and that none of the fighter's
// next volleys will meet on its way. Once a shell that kills is sure to
// strike, it stops aiming and only gets out of the way of the shots
// still coming: a kill followed by its own loss gains nothing.
const TACTICS tactics[2] = {
    {{3, 10},
     {0, 800},
     0.5,
     {0.9, 0.9},
     {false, false},
     1,
     false,
     false,
     false,
     {0, 0},
     false,
     {false, false}},
    {{3, 20},
     {0, 400},
     1.5,
     {0.9, 0.4},
     {false, true},
     MOST_VOLLEYS_FORESEEN,
     true,
     true,
     true,
     {0, 600},
     true,
     {false, true}},
};

// What a ram costs by the damage table: a ship is lost once the other's
// damage over the passes reaches its hit points. Never better than no
// ram, so a plan's cost only grows as it is looked ahead.
static double ram_cost(const SITUATION &s)
{
    bool mine_lost = s.theirs->ram_damage * RAM_PASSES >= s.me.hit_points;
    bool theirs_lost = s.mine->ram_damage * RAM_PASSES >= s.foe.hit_points;
    return std::max(0.0, (mine_lost ? DEATH_COST : 0) - (theirs_lost ? KILL_GAIN : 0));
}

// The heading from (x, y) toward the other ship at ms from now, taken
// (dx, dy) further round the field, or with lead, toward where a shot
// leaving then meets it; *flight is that shot's flight, in ms.
static int aim_round(const SITUATION &s, double x, double y, int heading, double ms, double dx,
                     double dy, double *flight)
{
    double fx, fy;
    foe_at(s, ms, &fx, &fy);
    fx += dx - x;
    fy += dy - y;
    const double shot_v = s.aim_shot_v;
    *flight = std::sqrt(fx * fx + fy * fy) / shot_v;
    if (!s.leads)
        return heading_along(fx, fy);
    const GUN &gun = ship_guns[s.player].guns[0];
    double gx = rotate_x(gun.ahead, 0, heading), gy = rotate_y(gun.ahead, 0, heading);
    // Each guess of the flight gives a nearer one: the shots outrun every ship.
    *flight = 0;
    for (int i = 0; i < 3; i++) {
        foe_at(s, ms + *flight, &fx, &fy);
        fx += dx - x - gx;
        fy += dy - y - gy;
        *flight = std::sqrt(fx * fx + fy * fy) / shot_v;
    }
    return heading_along(fx, fy);
}

// A lead is worth the less the longer a shot must fly to it, past the
// tactics' sure flight: a ship far off has the time to weave off the path
// foreseen, and a nose that follows each of its swings only dithers.
static double lead_weight(const SITUATION &s, double flight)
{
    const double sure = s.tactics->sure_flight_ms[s.player];
    return sure > 0 && flight > sure ? (sure / flight) * (sure / flight) : 1;
}

// Within this much (tenths of a pixel) of as near one way round the field
// as the nearest, the other ship is aimed at whichever way round the nose
// is nearer, once a shot must fly EITHER_WAY_FLIGHT ms or more to its
// lead: the nearest way round changes sides as a ship crosses halfway
// round the field, and the aim would swing across the nose with it, a
// third of a turn at a time. Nearer, a ship coming on comes the nearest
// way round.
static const double EITHER_WAY_ROOM = 600;
static const double EITHER_WAY_FLIGHT = 400;

// What a plan at (x, y), ms from now, heading `heading`, loses by its
// aim; *aim is the heading it aims at, and (*round_x, *round_y) how much
// further round the field than the nearest way it takes the other ship
// to be, which its range is then measured to as well: a range kept the
// nearest way round while the nose aims the other pulls the plans apart.
static double aim_cost_at(const SITUATION &s, double x, double y, int heading, double ms, int *aim,
                          double *round_x = nullptr, double *round_y = nullptr)
{
    if (round_x)
        *round_x = *round_y = 0;
    double flight;
    *aim = aim_round(s, x, y, heading, ms, 0, 0, &flight);
    const double per_step = s.tactics->aim_cost[s.player];
    double cost = per_step * lead_weight(s, flight) * std::abs(heading_gap(heading, *aim));
    if (s.tactics->sure_flight_ms[s.player] <= 0 || flight <= EITHER_WAY_FLIGHT)
        return cost;
    const double nearest = std::hypot(s.foe_x, s.foe_y);
    const double rx = s.foe_x > 0 ? -FIELD_PERIOD_X : FIELD_PERIOD_X;
    const double ry = s.foe_y > 0 ? -FIELD_PERIOD_Y : FIELD_PERIOD_Y;
    const double rounds[3][2] = {{rx, 0}, {0, ry}, {rx, ry}};
    for (const auto &r : rounds) {
        if (std::hypot(s.foe_x + r[0], s.foe_y + r[1]) - nearest >= EITHER_WAY_ROOM)
            continue;
        int other = aim_round(s, x, y, heading, ms, r[0], r[1], &flight);
        double c = per_step * lead_weight(s, flight) * std::abs(heading_gap(heading, other));
        if (c < cost) {
            cost = c;
            *aim = other;
            if (round_x) {
                *round_x = r[0];
                *round_y = r[1];
            }
        }
    }
    return cost;
}

int aim_from(const SITUATION &s, double x, double y, int heading, double ms)
{
    int aim;
    aim_cost_at(s, x, y, heading, ms, &aim);
    return aim;
}

// The leads are found only where the plans test their aim: at every
// second move once the guns are ready, by a ship that gains from a shot.
void find_leads(SITUATION *s)
{
    double shot_v = s->aim_shot_v;
    bool aims = s->foe.present && s->tactics->shell_gain[s->player] != 0;
    for (int move = 0; move < LOOK_AHEAD_MOVES; move++) {
        double nt = s->first_move + move * double(s->mine->ship_step_ms);
        foe_at(*s, nt, &s->foe_px[move], &s->foe_py[move]);
        if (!aims || move % 2 == 0 || nt < s->guns_ready)
            continue;
        double flight = 0;
        for (int i = 0; i < (s->leads ? 3 : 1); i++) {
            foe_at(*s, nt + flight, &s->lead_x[move], &s->lead_y[move]);
            flight =
                std::sqrt(s->lead_x[move] * s->lead_x[move] + s->lead_y[move] * s->lead_y[move]) /
                shot_v;
        }
        s->lead_flight[move] = flight;
        s->lead_vx[move] = s->lead_vy[move] = 0;
        if (s->leads) {
            double ax, ay;
            foe_at(*s, nt + flight + s->mine->ship_step_ms, &ax, &ay);
            s->lead_vx[move] = (ax - s->lead_x[move]) / s->mine->ship_step_ms;
            s->lead_vy[move] = (ay - s->lead_y[move]) / s->mine->ship_step_ms;
        }
    }
}

// What bringing the guns to bear on the other ship nt ms from now gains:
// the sooner, the more.
static double shell_gain_at(const SITUATION &s, double nt)
{
    double lateness = nt / (LOOK_AHEAD_MOVES * s.mine->ship_step_ms);
    return s.tactics->shell_gain[s.player] * (1 - 0.5 * lateness);
}

// The plans test their aim at every second move, and only once the guns
// are ready: after each pair the gain left is the one at the first such
// test still to come.
void find_gains_left(SITUATION *s)
{
    double left = 0;
    for (int pair = LOOK_AHEAD_MOVES / 2 - 1; pair >= 0; pair--) {
        s->gain_left[pair] = left;
        double nt = s->first_move + (2 * pair + 1) * double(s->mine->ship_step_ms);
        if (nt >= s->guns_ready)
            left = shell_gain_at(*s, nt);
    }
}

// Room kept from a shot beyond the touching distance, in tenths of a
// pixel: the look ahead moves the ship without the game's cuts, and a
// shot steps 20 or 30 at a time.
static const double DODGE_MARGIN = 20;

static void add_threat(SITUATION *s, double x, double y, double vx, double vy, double from,
                       double until, int32_t damage, double touch_sq, double weight,
                       bool led_at_now = false)
{
    double touch = std::sqrt(touch_sq) + DODGE_MARGIN;
    if (s->threat_count < MAX_THREATS)
        s->threats[s->threat_count++] = {x,      y,      vx, vy,        from, until, touch * touch,
                                         damage, weight, 0,  led_at_now};
}

// The led volleys that the pilot's own shells are checked against, led at
// the course flown now; the plans fear more. A third leaves when a shell
// fired now has mostly flown: checking it too changed nothing measured in
// the arena, for 1.4 % more instructions a decision.
enum { SHELL_CHECK_VOLLEYS = 2 };

// The other ship's next volleys: it turns toward the pilot's ship as fast
// as it can until its guns are ready, then fires, and again each time they
// are ready; a led volley aims where the pilot's ship goes if it keeps its
// course, as a shooter who leads would.
static void add_next_volleys(SITUATION *s, uint32_t now)
{
    const SEEN_SHIP &foe = s->foe;
    const SIDE_RULES &theirs = *s->theirs;
    const double shot_v = theirs.shot_speed / double(theirs.shot_step_ms);
    double my_vx, my_vy;
    step_velocity(0, 0, s->me.speed, s->me.angle, s->mine->ship_step_ms, &my_vx, &my_vy);
    uint32_t since_fire = now - foe.last_fire;
    uint32_t ready =
        now + 1 + (since_fire >= theirs.fire_wait_ms ? 0 : theirs.fire_wait_ms - since_fire);
    for (int volley = 0; volley < s->tactics->volleys; volley++, ready += theirs.fire_wait_ms) {
        // Its first move at or after ready.
        uint32_t behind = (ready - foe.moved_at) % theirs.ship_step_ms;
        uint32_t move = ready + (behind ? theirs.ship_step_ms - behind : 0);
        double ms = move - now;
        int moves = static_cast<int>(ms / theirs.ship_step_ms) + 1;
        double fx, fy;
        foe_at(*s, ms, &fx, &fy);
        if (s->tactics->led_volleys) {
            int at_move = static_cast<int>(std::ceil((ms - s->first_move) / s->mine->ship_step_ms));
            if (at_move < LOOK_AHEAD_MOVES)
                s->volleys[s->volley_count++] = {std::max(at_move, 0), ms, fx, fy,
                                                 theirs.turn_step * moves};
            if (volley >= SHELL_CHECK_VOLLEYS)
                continue;
        }
        // Toward the pilot's ship as it is now, or where a led volley meets
        // it if it keeps its course.
        int wanted = heading_along(-s->foe_x, -s->foe_y);
        if (s->tactics->led_volleys) {
            double flight = std::sqrt(fx * fx + fy * fy) / shot_v;
            wanted = heading_along(my_vx * (ms + flight) - fx, my_vy * (ms + flight) - fy);
        }
        int gap = std::clamp(heading_gap(foe.angle, wanted), -theirs.turn_step * moves,
                             theirs.turn_step * moves);
        int heading = (foe.angle + gap) & 255;
        const SHIP_GUNS &guns = ship_guns[1 - s->player];
        for (int i = 0; i < guns.count; i++) {
            const GUN &gun = guns.guns[i];
            int angle = (heading + gun.turn) & 255;
            double vx = shot_v * cos_table[angle], vy = shot_v * sin_table[angle];
            // Where it would be now, had it always flown: it is at its gun at ms.
            add_threat(s, fx + rotate_x(gun.ahead, gun.side, heading) - vx * ms,
                       fy + rotate_y(gun.ahead, gun.side, heading) - vy * ms, vx, vy, ms,
                       ms + theirs.shot_life_ms, theirs.shot_damage,
                       theirs.shot_radius_sq + s->mine->ship_radius_sq, s->foresight,
                       s->tactics->led_volleys);
        }
    }
}

// The least squared distance between two things moving straight from a
// to b, relative to each other, over a stretch of time; far * far when
// both ends lie beyond one side of a square of half-side far around the
// ship, which is all a caller asking whether they come within far needs.
// Inline: the plans ask it millions of times a minute.
static inline double closest_sq(double ax, double ay, double bx, double by, double far)
{
    if ((ax > far && bx > far) || (ax < -far && bx < -far) || (ay > far && by > far) ||
        (ay < -far && by < -far))
        return far * far;
    double dx = bx - ax;
    double dy = by - ay;
    double len = dx * dx + dy * dy;
    double u = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0;
    double x = ax + u * dx;
    double y = ay + u * dy;
    return x * x + y * y;
}

// Nearer than a ship and a shot touch, or two ships: the plans' tests.
static const double TOUCH_FAR = 400;

// Moves a threat is first tested against at once.
enum { NEAR_BLOCK = 6 };
static_assert(LOOK_AHEAD_MOVES % NEAR_BLOCK == 0, "the look ahead in whole blocks");

// No doom foreseen.
static const double NEVER = 1e9;

// How far ahead, in ms, a shot of its own may strike for the pilot to
// count the other ship as gone: farther, the guess of its path is too
// rough to stake the ship on. At a slow pace, as much farther as the
// shots are slower: within 500 ms, the level 5 cruiser, never sure of a
// shell, scored 106 times in 15 minutes on the kiter at 200 pixels at 60
// frames a second, and 162 so.
static const double DOOM_AHEAD_MS = 500;

// The share of the touching distance within which a flying shot surely
// strikes.
static const double DOOM_REACH = 0.7;

// Whether one of the other ship's foreseen volleys meets a shot of the
// pilot's between from and to ms from now; the shot is at (x, y) at time
// 0, had it always flown, and flies (vx, vy).
static bool volley_meets(const SITUATION &s, double x, double y, double vx, double vy, double from,
                         double to)
{
    const double touch = s.mine->shot_radius_sq + s.theirs->shot_radius_sq;
    for (int i = 0; i < s.threat_count; i++) {
        const THREAT &th = s.threats[i];
        double t0 = std::max(th.from, from), t1 = std::min(th.until, to);
        if (th.from <= 0 || t0 >= t1)
            continue;
        double ax = th.x + th.vx * t0 - (x + vx * t0), ay = th.y + th.vy * t0 - (y + vy * t0);
        double bx = th.x + th.vx * t1 - (x + vx * t1), by = th.y + th.vy * t1 - (y + vy * t1);
        if (closest_sq(ax, ay, bx, by, TOUCH_FAR) < touch)
            return true;
    }
    return false;
}

// Whether the other side's shot meets the pilot's own one within t1 ms
// of the look, and is the younger of the two: when two shots meet, the
// one fired first is spent on the other.
static bool stopped_by(const SITUATION &s, const SEEN_SHOT &mine, const SEEN_SHOT &theirs,
                       uint32_t at, double t1)
{
    const SIDE_RULES &own = *s.mine, &other = *s.theirs;
    if (int32_t((theirs.gone_by - other.shot_life_ms) - (mine.gone_by - own.shot_life_ms)) < 0)
        return false;
    double mvx, mvy, vx, vy;
    step_velocity(mine.x, mine.y, mine.speed, mine.angle, own.shot_step_ms, &mvx, &mvy);
    step_velocity(theirs.x, theirs.y, theirs.speed, theirs.angle, other.shot_step_ms, &vx, &vy);
    double x = field_offset(mine.x, theirs.x, FIELD_PERIOD_X);
    double y = field_offset(mine.y, theirs.y, FIELD_PERIOD_Y);
    t1 = std::min(t1, double(int32_t(theirs.gone_by - at)));
    return t1 > 0 && closest_sq(x, y, x + (vx - mvx) * t1, y + (vy - mvy) * t1, TOUCH_FAR) <
                         own.shot_radius_sq + other.shot_radius_sq;
}

// When the pilot's own flying shots first strike the other ship on its
// expected path, close to its middle, unless a shot of the other side
// stops them first.
static void find_doom(SITUATION *s, const PILOT_VIEW &seen, uint32_t now)
{
    s->foe_doomed_at = NEVER;
    if (!s->foe.present || !s->tactics->trusts_hits)
        return;
    const SIDE_RULES &mine = *s->mine;
    double touch_sq = DOOM_REACH * DOOM_REACH * (mine.shot_radius_sq + s->theirs->ship_radius_sq);
    double late = double(int32_t(now - seen.at));
    for (int i = 0; i < seen.shot_count; i++) {
        const SEEN_SHOT &shot = seen.shots[i];
        if (shot.side != s->player || mine.shot_damage < s->foe.hit_points)
            continue;
        double vx, vy;
        step_velocity(shot.x, shot.y, shot.speed, shot.angle, mine.shot_step_ms, &vx, &vy);
        double x = field_offset(s->me.x, shot.x, FIELD_PERIOD_X) + vx * late;
        double y = field_offset(s->me.y, shot.y, FIELD_PERIOD_Y) + vy * late;
        double until = std::min(double(int32_t(shot.gone_by - now)),
                                std::min(DOOM_AHEAD_MS / s->reach_share, s->foe_doomed_at));
        // Far apart, the next steps cannot bring them together: they are
        // passed over at the most the two close on each other a step.
        const double closing = (std::sqrt(vx * vx + vy * vy) +
                                std::abs(s->foe.speed) / double(s->theirs->ship_step_ms)) *
                               mine.shot_step_ms;
        for (double t = 0; t <= until; t += mine.shot_step_ms) {
            double fx, fy;
            foe_at(*s, t, &fx, &fy);
            double dx = x + vx * t - fx, dy = y + vy * t - fy;
            double apart_sq = dx * dx + dy * dy;
            if (apart_sq >= touch_sq) {
                int passed = closing > 0
                                 ? int((std::sqrt(apart_sq) - std::sqrt(touch_sq)) / closing) - 1
                                 : 0;
                t += std::max(0, passed) * double(mine.shot_step_ms);
                continue;
            }
            bool stopped = false;
            for (int j = 0; j < seen.shot_count && !stopped; j++)
                if (seen.shots[j].side != s->player)
                    stopped = stopped_by(*s, shot, seen.shots[j], seen.at, t + late);
            // The other ship's next volleys, younger than any shot flying.
            if (!stopped)
                stopped = volley_meets(*s, x, y, vx, vy, 0, t);
            if (!stopped)
                s->foe_doomed_at = t;
            break;
        }
    }
}

// How far the ship can be from here after move + 1 moves: no farther a
// move than thrusting all the way takes it, or than the speed it was seen
// to have, which may be past its top speed (it is measured from how far
// the picture jumped).
static void find_reach(const SITUATION &s, double reach_by[LOOK_AHEAD_MOVES])
{
    const double seen_speed = std::abs(s.me.speed);
    double speed = seen_speed, gone = 0;
    for (int move = 0; move < LOOK_AHEAD_MOVES; move++) {
        speed = std::min(speed + s.mine->thrust_step, double(s.mine->speed_limit));
        gone += std::max(speed, seen_speed);
        reach_by[move] = gone;
    }
}

// Marks the moves ahead at which each threat could reach the ship
// whatever it does, and drops those that never can: most shots fly
// elsewhere, and the plans then test only the few that matter.
static void mark_near_moves(SITUATION *s, const double reach_by[LOOK_AHEAD_MOVES])
{
    const SIDE_RULES &mine = *s->mine;
    int kept = 0;
    for (int i = 0; i < s->threat_count; i++) {
        THREAT th = s->threats[i];
        double touch = std::sqrt(th.touch_sq);
        // Most shots pass far from anywhere the ship can be: one test
        // over the whole look ahead clears them.
        double first = std::max(0.0, th.from);
        double last =
            std::min(s->first_move + (LOOK_AHEAD_MOVES - 1) * double(mine.ship_step_ms), th.until);
        double farthest = touch + reach_by[LOOK_AHEAD_MOVES - 1];
        if (first > last ||
            closest_sq(th.x + th.vx * first, th.y + th.vy * first, th.x + th.vx * last,
                       th.y + th.vy * last, farthest) >= farthest * farthest)
            continue;
        // Then a block of moves at a time, with the reach at its end and a
        // tenth more against rounding: a threat that keeps out of that
        // clears every move of the block, each tested below with less.
        double t = 0;
        for (int block = 0; block < LOOK_AHEAD_MOVES; block += NEAR_BLOCK) {
            int end = block + NEAR_BLOCK - 1;
            double block_end = s->first_move + end * double(mine.ship_step_ms);
            double b0 = std::max(t, th.from), b1 = std::min(block_end, th.until);
            double room = touch + reach_by[end] + 1;
            if (b0 > b1 || closest_sq(th.x + th.vx * b0, th.y + th.vy * b0, th.x + th.vx * b1,
                                      th.y + th.vy * b1, room) >= room * room) {
                t = block_end;
                continue;
            }
            for (int move = block; move <= end; move++) {
                double nt = s->first_move + move * double(mine.ship_step_ms);
                double t0 = std::max(t, th.from), t1 = std::min(nt, th.until);
                if (t0 <= t1) {
                    double reach = touch + reach_by[move];
                    if (closest_sq(th.x + th.vx * t0, th.y + th.vy * t0, th.x + th.vx * t1,
                                   th.y + th.vy * t1, reach) < reach * reach)
                        th.near_moves |= uint64_t(1) << move;
                }
                t = nt;
            }
        }
        if (th.near_moves)
            s->threats[kept++] = th;
    }
    s->threat_count = kept;
    for (int pair = 0; pair < LOOK_AHEAD_MOVES / 2; pair++) {
        s->near_pair_count[pair] = 0;
        for (int i = 0; i < kept; i++)
            if (!s->threats[i].led_at_now &&
                (s->threats[i].near_moves & (uint64_t(3) << (2 * pair))))
                s->near_pair[pair][s->near_pair_count[pair]++] = static_cast<unsigned char>(i);
    }
}

// The pairs of moves over which the other ship keeps farther from here
// than the ship can get plus the room a plan keeps from a ram, a tenth
// more against rounding: no plan can ram it there.
static void mark_ram_room(SITUATION *s, const double reach_by[LOOK_AHEAD_MOVES])
{
    const SIDE_RULES &mine = *s->mine;
    const double room =
        std::sqrt((mine.ship_radius_sq + s->theirs->ship_radius_sq) * RAM_ROOM[s->player]) + 1;
    double fx = s->foe_x, fy = s->foe_y;
    for (int move = 1; move < LOOK_AHEAD_MOVES; move += 2) {
        double far = room + reach_by[move];
        s->ram_out_of_reach[move / 2] =
            closest_sq(fx, fy, s->foe_px[move], s->foe_py[move], far) >= far * far;
        fx = s->foe_px[move];
        fy = s->foe_py[move];
    }
}

// Whether the pilot misjudges this shot as one that misses: decided once
// for each shot, from when it goes and the pilot's own seed.
static bool overlooked(const SEEN_SHOT &shot, uint32_t seed, int overlooks)
{
    uint32_t h = (shot.gone_by * 2654435761u) ^ seed;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return int(h % 100) < overlooks;
}

void gather_threats(SITUATION *s, const PILOT_VIEW &seen, uint32_t now)
{
    s->threat_count = 0;
    s->volley_count = 0;
    const SIDE_RULES &theirs = *s->theirs;
    for (int i = 0; i < seen.shot_count; i++) {
        const SEEN_SHOT &shot = seen.shots[i];
        if (shot.side == s->player || overlooked(shot, s->seed, s->overlooks))
            continue;
        double vx, vy;
        step_velocity(shot.x, shot.y, shot.speed, shot.angle, theirs.shot_step_ms, &vx, &vy);
        double until = double(int32_t(shot.gone_by - seen.at));
        if (until <= 0)
            continue;
        add_threat(s, field_offset(s->me.x, shot.x, FIELD_PERIOD_X),
                   field_offset(s->me.y, shot.y, FIELD_PERIOD_Y), vx, vy, 0, until,
                   theirs.shot_damage, theirs.shot_radius_sq + s->mine->ship_radius_sq, 1);
    }
    if (s->foe.present && s->foresight > 0)
        add_next_volleys(s, now);
    find_doom(s, seen, now);
    // A doomed ship fires no more.
    int kept = 0;
    for (int i = 0; i < s->threat_count; i++)
        if (s->threats[i].from < s->foe_doomed_at)
            s->threats[kept++] = s->threats[i];
    s->threat_count = kept;
    double reach_by[LOOK_AHEAD_MOVES];
    find_reach(*s, reach_by);
    mark_near_moves(s, reach_by);
    mark_ram_room(s, reach_by);
}

// The turn toward the aim from this heading. Back the other way only
// once the aim is a whole turn step off: an aim that wanders by less is
// not worth a change of hands.
static inline unsigned char turn_toward_aim(const SITUATION &s, int heading)
{
    int half_step = s.mine->turn_step / 2;
    int gap = heading_gap(heading, s.aim);
    int right_from = s.last_turn == CONTROL_LEFT ? s.mine->turn_step : half_step;
    int left_from = s.last_turn == CONTROL_RIGHT ? s.mine->turn_step : half_step;
    if (gap > right_from)
        return CONTROL_RIGHT;
    if (gap < -left_from)
        return CONTROL_LEFT;
    return 0;
}

unsigned char plan_controls(const SITUATION &s, int turn_mode, int thrust_mode, int heading)
{
    unsigned char held = 0;
    switch (turn_mode) {
    case TURN_TOWARD_AIM:
        held |= turn_toward_aim(s, heading);
        break;
    case TURN_LEFT:
        held |= CONTROL_LEFT;
        break;
    case TURN_RIGHT:
        held |= CONTROL_RIGHT;
        break;
    default:
        break;
    }
    if (thrust_mode == THRUST_FORWARD)
        held |= CONTROL_FORWARD;
    else if (thrust_mode == THRUST_REVERSE)
        held |= CONTROL_REVERSE;
    return held;
}

// cos((k + 0.5) headings): a heading is the nearest to a bearing less
// than that far off it.
static const struct HALF_PAST_COS {
    double of[HEADING_COUNT / 2];
    HALF_PAST_COS()
    {
        for (int k = 0; k < HEADING_COUNT / 2; k++)
            of[k] = std::cos((k + 0.5) * (2 * M_PI / HEADING_COUNT));
    }
} half_past_cos;

// Whether the heading nearest to (x, y) is within most headings of
// heading, as heading_along and heading_gap would find, without the
// arctangent.
static inline bool within_headings(double x, double y, int heading, int most)
{
    if (most >= HEADING_COUNT / 2)
        return true;
    if (most < 0)
        return false;
    double along = x * cos_table[heading] + y * sin_table[heading];
    return along > half_past_cos.of[most] * std::sqrt(x * x + y * y);
}

// The shots of a foreseen volley as a shooter who leads aims it at the
// pilot's ship at (x, y), flying its heading at its speed, as the plan
// flies it when the volley leaves; kept as threats, `from` when they leave.
[[gnu::always_inline]] static inline int led_volley_threats(const SITUATION &s,
                                                            const FORESEEN_VOLLEY &v, double x,
                                                            double y, int speed, int angle,
                                                            THREAT *out)
{
    const SIDE_RULES &theirs = *s.theirs;
    const double shot_v = theirs.shot_speed / double(theirs.shot_step_ms);
    double vx = speed * cos_table[angle] / s.mine->ship_step_ms;
    double vy = speed * sin_table[angle] / s.mine->ship_step_ms;
    double dx = x - v.fx, dy = y - v.fy;
    double flight = std::sqrt(dx * dx + dy * dy) / shot_v;
    int wanted = heading_along(dx + vx * flight, dy + vy * flight);
    int gap = std::clamp(heading_gap(s.foe.angle, wanted), -v.most_turn, v.most_turn);
    int heading = (s.foe.angle + gap) & 255;
    const SHIP_GUNS &guns = ship_guns[1 - s.player];
    double touch = std::sqrt(double(theirs.shot_radius_sq + s.mine->ship_radius_sq)) + DODGE_MARGIN;
    for (int i = 0; i < guns.count; i++) {
        const GUN &gun = guns.guns[i];
        int a = (heading + gun.turn) & 255;
        double svx = shot_v * cos_table[a], svy = shot_v * sin_table[a];
        // Where it would be now, had it always flown: it is at its gun at v.ms.
        out[i] = {v.fx + rotate_x(gun.ahead, gun.side, heading) - svx * v.ms,
                  v.fy + rotate_y(gun.ahead, gun.side, heading) - svy * v.ms,
                  svx,
                  svy,
                  v.ms,
                  v.ms + theirs.shot_life_ms,
                  touch * touch,
                  theirs.shot_damage,
                  s.foresight,
                  0,
                  false};
    }
    return guns.count;
}

// Whether one of the other ship's next volleys, as feared, meets a shot
// leaving the guns at heading ms from now before it has flown flight ms:
// of two shots that meet, the one fired first is spent, and every shot
// still to come is younger than this one.
bool volley_stops_shot(const SITUATION &s, int heading, double ms, double flight)
{
    const GUN &gun = ship_guns[s.player].guns[0];
    const double shot_v = s.mine->shot_speed / double(s.mine->shot_step_ms);
    double x = rotate_x(gun.ahead, 0, heading), y = rotate_y(gun.ahead, 0, heading);
    double vx = shot_v * cos_table[heading], vy = shot_v * sin_table[heading];
    // Where the shot would be at time 0, flying all along.
    return volley_meets(s, x - vx * ms, y - vy * ms, vx, vy, ms, ms + flight);
}

bool aims_yet(const SITUATION &s)
{
    return s.tactics->shell_gain[s.player] != 0 && s.foe.present && s.foe_doomed_at >= NEVER;
}

// Nearer than this, tenths of a pixel, a ship that flies at the pilot's
// is charging it: its pairs arrive well inside the look ahead. A kiter
// backing away, or one farther off, gives time to dodge after the shell
// anyway, and breaking off then only cost the cruiser kills.
static const double CHARGE_RANGE = 3000;

bool may_break_off(const SITUATION &s)
{
    if (!s.tactics->breaks_off || !aims_yet(s) ||
        s.foe_x * s.foe_x + s.foe_y * s.foe_y >=
            CHARGE_RANGE * CHARGE_RANGE * s.reach_share * s.reach_share)
        return false;
    // The other ship's own course, seen from the pilot's ship.
    double toward = -(s.foe_x * cos_table[s.foe.angle] + s.foe_y * sin_table[s.foe.angle]);
    return toward * s.foe.speed > 0;
}

// Every value is a cost, so a plan already worse than bound cannot win:
// its look ahead stops there. A plan that breaks off goes on from where
// the plan toward the aim brought the guns to bear, and fork, when
// given, keeps where this one did. Only a plan that forks or goes on
// from a fork keeps the fork's books as it flies.
template <bool FORKING>
static PLAN_RESULT fly(const SITUATION &s, const PLAN_FORK *from, int turn_mode, int thrust_mode,
                       double bound, PLAN_FORK *fork)
{
    const SIDE_RULES &mine = *s.mine;
    const double shot_v = s.aim_shot_v;
    const double ram_touch = mine.ship_radius_sq + s.theirs->ship_radius_sq;
    PLAN_FORK f;
    PLAN_STATE st = {};
    if (FORKING && from) {
        f = *from;
        st = f.at;
        // The shell that broke it off is sure to strike, as one already
        // flying would be: the other ship fires no more once it does.
        f.doomed_at = f.shell_strikes_at;
    } else {
        st.angle = s.me.angle;
        st.speed = s.me.speed;
        st.tested_fx = s.foe_x;
        st.tested_fy = s.foe_y;
        st.aimed = !aims_yet(s);
        std::fill(std::begin(f.hit_by), std::end(f.hit_by), false);
        std::fill(std::begin(f.led_done), std::end(f.led_done), false);
        f.doomed_at = s.foe_doomed_at;
    }
    bool *hit_by = f.hit_by;
    const double doomed_at = f.doomed_at;
    THREAT *led = f.led;
    bool *led_done = f.led_done; // struck, or gone past
    // Only the turn toward the aim changes with the heading.
    const unsigned char fixed = plan_controls(s, turn_mode, thrust_mode, st.angle);
    const unsigned char thrust = fixed & (CONTROL_FORWARD | CONTROL_REVERSE);
    for (; st.move < LOOK_AHEAD_MOVES && !st.over; st.move++) {
        unsigned char held = turn_mode == TURN_TOWARD_AIM
                                 ? static_cast<unsigned char>(thrust | turn_toward_aim(s, st.angle))
                                 : fixed;
        if (st.move == 0)
            st.result.first_controls = held;
        if (held & CONTROL_LEFT)
            st.angle = (st.angle - mine.turn_step) & 255;
        if (held & CONTROL_RIGHT)
            st.angle = (st.angle + mine.turn_step) & 255;
        if (held & CONTROL_FORWARD)
            st.speed = std::min(st.speed + mine.thrust_step, mine.speed_limit);
        if (held & CONTROL_REVERSE)
            st.speed = std::max(st.speed - mine.thrust_step, -mine.speed_limit);
        // The move without its cut to whole tenths: at most a tenth off
        // a move, well inside the touching distances.
        double nx = st.x + st.speed * cos_table[st.angle];
        double ny = st.y + st.speed * sin_table[st.angle];
        double nt = s.first_move + st.move * double(mine.ship_step_ms);
        st.x = nx;
        st.y = ny;
        // A doomed ship fires no more.
        for (; st.next_volley < s.volley_count && s.volleys[st.next_volley].move == st.move;
             st.next_volley++)
            if (s.volleys[st.next_volley].ms < doomed_at)
                st.led_count += led_volley_threats(s, s.volleys[st.next_volley], st.x, st.y,
                                                   st.speed, st.angle, led + st.led_count);
        // Tested every second move, over both moves at once: half the
        // work, and the ship's path over 22 ms is near enough straight.
        if (st.move % 2 == 0)
            continue;
        const int pair = st.move / 2;
        // Whether the threat touches the ship over these two moves, and
        // what that costs.
        auto strikes = [&](const THREAT &th) {
            double t0 = std::max(st.tested_t, th.from);
            double ax = th.x + th.vx * t0 - st.tested_x, ay = th.y + th.vy * t0 - st.tested_y;
            double bx = th.x + th.vx * nt - nx, by = th.y + th.vy * nt - ny;
            if (closest_sq(ax, ay, bx, by, TOUCH_FAR) >= th.touch_sq)
                return false;
            st.damage_taken += th.damage;
            if (st.damage_taken >= s.me.hit_points) {
                // A later death leaves more time to find a way out.
                double lateness = nt / (LOOK_AHEAD_MOVES * mine.ship_step_ms);
                st.result.value -= th.weight * DEATH_COST * (1 - 0.3 * lateness);
                st.over = th.weight >= 1;
            } else {
                st.result.value -=
                    th.weight * s.tactics->hurt_share * DEATH_COST * th.damage / s.me.hit_points;
            }
            return true;
        };
        for (int n = 0; n < s.near_pair_count[pair] && !st.over; n++) {
            int i = s.near_pair[pair][n];
            // The next volleys of a ship doomed only by this plan's shell
            // are still in the threats.
            if (!hit_by[i] && (!FORKING || s.threats[i].from < doomed_at))
                hit_by[i] = strikes(s.threats[i]);
        }
        for (int i = 0; i < st.led_count && !st.over; i++) {
            const THREAT &th = led[i];
            if (led_done[i] || th.from > nt || th.until < st.tested_t)
                continue;
            led_done[i] = strikes(th);
            // Gone past beyond reach it never comes back: a shot outruns the ship.
            double ahead = (th.x + th.vx * nt - nx) * th.vx + (th.y + th.vy * nt - ny) * th.vy;
            if (ahead > 0 && ahead * ahead > th.touch_sq * (th.vx * th.vx + th.vy * th.vy))
                led_done[i] = true;
        }
        bool bears = false;
        if (!st.aimed && !st.over && nt >= s.guns_ready) {
            double fx = s.foe_px[st.move] - nx, fy = s.foe_py[st.move] - ny;
            double dist_sq = fx * fx + fy * fy;
            // Nearer than a ram the ships touch before a shot tells.
            if (dist_sq < s.shot_reach * s.shot_reach && dist_sq > 4 * ram_touch) {
                const GUN &gun = ship_guns[s.player].guns[0];
                double lx = s.lead_x[st.move] - nx - rotate_x(gun.ahead, 0, st.angle);
                double ly = s.lead_y[st.move] - ny - rotate_y(gun.ahead, 0, st.angle);
                // The lead was found from here; the plan's place moves where
                // the shot meets the ship by the flight it saves or adds.
                double flight = std::sqrt(lx * lx + ly * ly) / shot_v - s.lead_flight[st.move];
                double ax = lx + s.lead_vx[st.move] * flight, ay = ly + s.lead_vy[st.move] * flight;
                // A shot this many headings off still passes within reach.
                double most_gap = s.shot_touch / (std::sqrt(dist_sq) * (2 * M_PI / 256));
                if (within_headings(ax, ay, st.angle, int(std::ceil(most_gap)) - 1)) {
                    st.aimed = st.result.bears = true;
                    if (FORKING)
                        bears = true;
                    st.result.value += shell_gain_at(s, nt);
                }
            }
        }
        if (s.foe.present && !st.over && nt < doomed_at && !s.ram_out_of_reach[pair]) {
            double ax = st.tested_fx - st.tested_x, ay = st.tested_fy - st.tested_y;
            double bx = s.foe_px[st.move] - nx, by = s.foe_py[st.move] - ny;
            if (closest_sq(ax, ay, bx, by, TOUCH_FAR) < ram_touch * RAM_ROOM[s.player]) {
                st.result.value -= ram_cost(s);
                st.over = true;
            }
        }
        // The gain may still come: only a plan that cannot catch up stops.
        if (st.result.value + (st.aimed ? 0 : s.gain_left[pair]) < bound)
            return st.result;
        st.tested_x = nx;
        st.tested_y = ny;
        st.tested_t = nt;
        st.tested_fx = s.foe_px[st.move];
        st.tested_fy = s.foe_py[st.move];
        if (FORKING && bears && fork) {
            *fork = f;
            fork->at = st;
            fork->at.move = st.move + 1;
            fork->at.aimed = true;
            fork->shell_strikes_at = nt + s.lead_flight[st.move];
            fork->ready = true;
            // Unless it flies to its end unharmed: one cut short lost
            // too much on the way.
            fork->hurt_after = true;
        }
    }
    if (FORKING && fork && fork->ready)
        fork->hurt_after = st.over || st.damage_taken > fork->at.damage_taken;
    // The last move flown.
    const int last = std::max(0, st.move - 1);
    const double t = s.first_move + last * double(mine.ship_step_ms);

    if (s.foe.present && s.foe_doomed_at >= NEVER) {
        // Where a plan that broke off ends up matters only if its shell
        // misses after all.
        double share = FORKING && doomed_at < NEVER ? BROKEN_OFF_END_SHARE : 1;
        int aim;
        double rx, ry;
        st.result.value -= share * aim_cost_at(s, st.x, st.y, st.angle, t, &aim, &rx, &ry);
        double fx = s.foe_px[last] + rx - st.x, fy = s.foe_py[last] + ry - st.y;
        st.result.value -=
            share * s.range_cost * std::abs(std::sqrt(fx * fx + fy * fy) - s.liked_range);
    }
    return st.result;
}

PLAN_RESULT fly_plan(const SITUATION &s, int turn_mode, int thrust_mode, double bound,
                     PLAN_FORK *fork)
{
    if (!fork)
        return fly<false>(s, nullptr, turn_mode, thrust_mode, bound, nullptr);
    fork->ready = false;
    return fly<true>(s, nullptr, turn_mode, thrust_mode, bound, fork);
}

PLAN_RESULT fly_break(const SITUATION &s, const PLAN_FORK &fork, int turn_mode, int thrust_mode,
                      double bound)
{
    return fly<true>(s, &fork, turn_mode, thrust_mode, bound, nullptr);
}
