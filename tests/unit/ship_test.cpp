/*
 * Drives the ships the way the game does: a test sets entries of key, calls read_controls to pass
 * them on, moves game_clock forward and runs update_objects, then looks at the ship and the object
 * list. The clock, the keys, the list, ship1, ship2 and the kill counts are global, so a case has
 * to leave them clean for the next one. Other tests cover respawning against a replayed random
 * sequence, the sound pan, and the box and picture that drawing produces.
 */
#include <cstdlib>
#include <initializer_list>

#include "app/seats.h"
#include "data/resources.h"
#include "object_fixture.h"

namespace {

using ShipTest = ObjectFixture;

// angle and speed are the state before a single update, the want fields the state after it. A full
// turn is 256 steps, so angles wrap between 0 and 255.
struct KeyCase {
    const char *name;
    int kind;
    std::initializer_list<int> keys;
    int angle, speed;
    int want_angle, want_speed, want_sprite;
};

// Every row keeps heading 0 or speed 0, so the ship ends at x + speed.
TEST_F(ShipTest, FlightKeysTurnThrustAndPickThePicture)
{
    // P1 turns by 4 and thrusts by 2 up to 50, P2 by 2 and 1 up to 38. So P1 turning left from 2
    // reaches -2, which wraps to 254. The rows with both thrusts fix the order, forward before
    // reverse: at +50 forward is held at the limit and reverse then gives 48, while at -50 forward
    // gives -48 and reverse returns it to -50.
    const KeyCase cases[] = {
        {"P1 idle", OBJ_SHIP1, {}, 0, 0, 0, 0, SHIP1_PIC},
        {"P1 left wraps below 0", OBJ_SHIP1, {KEY_LEFT}, 2, 0, 254, 0, SHIP1_PIC},
        {"P1 right wraps past 255", OBJ_SHIP1, {KEY_RIGHT}, 254, 0, 2, 0, SHIP1_PIC},
        {"P1 both turns", OBJ_SHIP1, {KEY_LEFT, KEY_RIGHT}, 100, 0, 100, 0, SHIP1_PIC},
        {"P1 keypad 4", OBJ_SHIP1, {KEY_4_PAD}, 8, 0, 4, 0, SHIP1_PIC},
        {"P1 keypad 6", OBJ_SHIP1, {KEY_6_PAD}, 8, 0, 12, 0, SHIP1_PIC},
        {"P1 forward", OBJ_SHIP1, {KEY_UP}, 0, 0, 0, 2, SHIP1_THRUST_PIC},
        {"P1 keypad 8", OBJ_SHIP1, {KEY_8_PAD}, 0, 0, 0, 2, SHIP1_THRUST_PIC},
        {"P1 forward to the limit", OBJ_SHIP1, {KEY_UP}, 0, 48, 0, 50, SHIP1_THRUST_PIC},
        {"P1 forward at the limit", OBJ_SHIP1, {KEY_UP}, 0, 50, 0, 50, SHIP1_THRUST_PIC},
        {"P1 reverse", OBJ_SHIP1, {KEY_DOWN}, 0, 0, 0, -2, SHIP1_THRUST_PIC},
        {"P1 keypad 2", OBJ_SHIP1, {KEY_2_PAD}, 0, 0, 0, -2, SHIP1_THRUST_PIC},
        {"P1 reverse at the limit", OBJ_SHIP1, {KEY_DOWN}, 0, -50, 0, -50, SHIP1_THRUST_PIC},
        {"P1 both thrusts at +50", OBJ_SHIP1, {KEY_UP, KEY_DOWN}, 0, 50, 0, 48, SHIP1_THRUST_PIC},
        {"P1 both thrusts at -50", OBJ_SHIP1, {KEY_UP, KEY_DOWN}, 0, -50, 0, -50, SHIP1_THRUST_PIC},
        {"P1 deaf to P2's keys", OBJ_SHIP1, {KEY_F, KEY_T, KEY_LCONTROL}, 0, 0, 0, 0, SHIP1_PIC},
        {"P2 idle keeps drifting", OBJ_SHIP2, {}, 0, 7, 0, 7, SHIP2_PIC},
        {"P2 left wraps below 0", OBJ_SHIP2, {KEY_F}, 1, 0, 255, 0, SHIP2_PIC},
        {"P2 right wraps past 255", OBJ_SHIP2, {KEY_H}, 255, 0, 1, 0, SHIP2_PIC},
        {"P2 both turns", OBJ_SHIP2, {KEY_F, KEY_H}, 9, 0, 9, 0, SHIP2_PIC},
        {"P2 forward", OBJ_SHIP2, {KEY_T}, 0, 0, 0, 1, SHIP2_THRUST_PIC},
        {"P2 forward to the limit", OBJ_SHIP2, {KEY_T}, 0, 37, 0, 38, SHIP2_THRUST_PIC},
        {"P2 forward at the limit", OBJ_SHIP2, {KEY_T}, 0, 38, 0, 38, SHIP2_THRUST_PIC},
        {"P2 reverse to the limit", OBJ_SHIP2, {KEY_G}, 0, -37, 0, -38, SHIP2_THRUST_PIC},
        {"P2 both thrusts at +38", OBJ_SHIP2, {KEY_T, KEY_G}, 0, 38, 0, 37, SHIP2_THRUST_PIC},
        {"P2 both thrusts at -38", OBJ_SHIP2, {KEY_T, KEY_G}, 0, -38, 0, -38, SHIP2_THRUST_PIC},
        {"P2 deaf to P1's keys",
         OBJ_SHIP2,
         {KEY_LEFT, KEY_UP, KEY_8_PAD, KEY_RCONTROL},
         0,
         0,
         0,
         0,
         SHIP2_PIC},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = 1000;
        OBJECT *ship = create_object(c.kind, 1000, 1000, c.angle);
        ship->speed = c.speed;
        // Starting from the thrust picture makes the idle rows prove that the update puts the
        // plain one back.
        ship->sprite = c.kind == OBJ_SHIP1 ? SHIP1_THRUST_PIC : SHIP2_THRUST_PIC;
        for (int k : c.keys)
            key[k] = 1;
        // Has to come before update_objects, as it carries the key array over to the controls the
        // ships obey.
        read_controls();
        game_clock = 1001;
        update_objects();
        // Released before the checks, so the next row starts with no key held.
        release_all_keys();
        EXPECT_EQ(c.want_angle, ship->angle);
        EXPECT_EQ(c.want_speed, ship->speed);
        EXPECT_EQ(c.want_sprite, ship->sprite);
        // Heading 0 points along x, and the move already uses the speed this update's thrust has
        // produced.
        EXPECT_EQ(1000 + c.want_speed, ship->x);
        EXPECT_EQ(1000, ship->y);
        EXPECT_EQ(1u, listed().size()) << "no shot without the fire key";
        remove_object(ship);
    }
}

// Runs the update pass every millisecond over [from, to] and returns the
// clock values at which the ship fired.
std::vector<uint32_t> fire_times(OBJECT *ship, uint32_t from, uint32_t to)
{
    // A shot is recognised by a change of last_fire, so the ship must stay alive for the whole
    // run. Both ends are included, and game_clock is left at to. A to of the largest uint32_t
    // would keep the loop from ending.
    std::vector<uint32_t> times;
    for (uint32_t t = from; t <= to; t++) {
        uint32_t before = ship->last_fire;
        game_clock = t;
        update_objects();
        if (ship->last_fire != before)
            times.push_back(t);
    }
    return times;
}

// Updates fall every 11 ms; a shot needs strictly more than the fire
// period since the last one.
TEST_F(ShipTest, HeldFireKeyFiresAtTheFirstUpdatePastThePeriod)
{
    // After the shot at 1001 P1 has updates at 1100, 99 ms later and too early, and at 1111, 110
    // ms later, which fires. For P2 the update at 1243 is 242 ms later and too early, and 1254
    // fires at 253 ms. Each run stops before another shot would be due, at 1441 and 1760.
    const struct {
        int kind, fire_key;
        int shot_kind;
        uint32_t until;
        std::vector<uint32_t> want_times;
        size_t shots_per_firing;
    } cases[] = {
        {OBJ_SHIP1, KEY_RCONTROL, OBJ_SHOT1, 1400, {1001, 1111, 1221, 1331}, 2},
        {OBJ_SHIP2, KEY_LCONTROL, OBJ_SHOT2, 1700, {1001, 1254, 1507}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        game_clock = 1000;
        OBJECT *ship = create_object(c.kind, 3000, 2000, 0);
        key[c.fire_key] = 1;
        read_controls();
        EXPECT_EQ(c.want_times, fire_times(ship, 1001, c.until));
        release_all_keys();
        // Counts the shots still in the list, 4 * 2 = 8 for P1 and 3 * 1 = 3 for P2, so none may
        // have expired by the end of the run.
        EXPECT_EQ(c.want_times.size() * c.shots_per_firing, of_kind(c.shot_kind).size());
        // Ship and shots are in the same list. Taking the head again each time avoids stepping on
        // from an object that has just been removed.
        while (object_list.first)
            remove_object(object_list.first);
    }
}

// The ships are made before the clock is set back to 0: their fire stamp
// then lies ahead, long past until the clock reaches it, recent until the
// clock passes the creation time.
TEST_F(ShipTest, FirstShotsAfterTheClockResetBeforeTheFirstFrame)
{
    // Counted from 0, updates fall on multiples of 11: 428 * 11 = 4708 is the first one after
    // 4700. With the key down from 4950, the update at 4994 still finds the stamp recent, and 455
    // * 11 = 5005 is the first past the creation time of 5000.
    const struct {
        const char *name;
        int kind, fire_key;
        uint32_t press_at;
        uint32_t want_first;
    } cases[] = {
        {"P1 at once", OBJ_SHIP1, KEY_RCONTROL, 1, 11},
        {"P1 held back past creation", OBJ_SHIP1, KEY_RCONTROL, 4950, 5005},
        {"P2 before its stamp", OBJ_SHIP2, KEY_LCONTROL, 4700, 4708},
        {"P2 held back past creation", OBJ_SHIP2, KEY_LCONTROL, 4800, 5005},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = 5000;
        OBJECT *ship = create_object(c.kind, 3000, 2000, 0);
        // Runs the clock up from 0 without the key, as the game would after the reset. For
        // press_at 1 that is the single pass at clock 0.
        ASSERT_TRUE(fire_times(ship, 0, c.press_at - 1).empty());
        key[c.fire_key] = 1;
        read_controls();
        std::vector<uint32_t> times = fire_times(ship, c.press_at, 5100);
        release_all_keys();
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(c.want_first, times[0]);
        while (object_list.first)
            remove_object(object_list.first);
    }
}

// Comparison and stream output are there for EXPECT_EQ, which compares whole vectors of these and
// prints them when they differ.
struct Placed {
    int x, y, angle;
    bool operator==(const Placed &o) const
    {
        return x == o.x && y == o.y && angle == o.angle;
    }
};

std::ostream &operator<<(std::ostream &os, const Placed &p)
{
    return os << "(" << p.x << ", " << p.y << ", " << p.angle << ")";
}

// Shots start from the ship's place after this update's turn and before
// its move, and keep their own speed.
TEST_F(ShipTest, ShotsArePlacedBesideOrAheadOfTheShip)
{
    // After one update P1's shots are 60 ahead and 140 to either side, turned one step inwards:
    // 255 and 1 around heading 0. P2's single shot is 160 ahead; at heading 32, an eighth of a
    // turn, that is about 113 on both axes, giving 3113 and 2113. Reversing at 38 on the same
    // diagonal takes about 27 off both axes, so the ship ends at 2973, 1973.
    const struct {
        const char *name;
        int kind, fire_key, shot_kind;
        int angle, speed;
        std::vector<Placed> want;
        int want_shot_speed;
        int want_ship_x, want_ship_y;
    } cases[] = {
        {"P1 heading right, moving",
         OBJ_SHIP1,
         KEY_RCONTROL,
         OBJ_SHOT1,
         0,
         20,
         {{3060, 2140, 255}, {3060, 1860, 1}},
         30,
         3020,
         2000},
        {"P1 heading down",
         OBJ_SHIP1,
         KEY_RCONTROL,
         OBJ_SHOT1,
         64,
         0,
         {{2860, 2060, 63}, {3140, 2060, 65}},
         30,
         3000,
         2000},
        {"P2 heading up",
         OBJ_SHIP2,
         KEY_LCONTROL,
         OBJ_SHOT2,
         192,
         0,
         {{3000, 1840, 192}},
         20,
         3000,
         2000},
        {"P2 diagonal, reversing",
         OBJ_SHIP2,
         KEY_LCONTROL,
         OBJ_SHOT2,
         32,
         -38,
         {{3113, 2113, 32}},
         20,
         2973,
         1973},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = 1000;
        OBJECT *ship = create_object(c.kind, 3000, 2000, c.angle);
        ship->speed = c.speed;
        key[c.fire_key] = 1;
        read_controls();
        game_clock = 1001;
        update_objects();
        release_all_keys();
        std::vector<Placed> got;
        // The order counts too: P1's pair must come from of_kind in the order in which want lists
        // it.
        for (OBJECT *s : of_kind(c.shot_kind)) {
            got.push_back({s->x, s->y, s->angle});
            EXPECT_EQ(c.want_shot_speed, s->speed);
        }
        EXPECT_EQ(c.want, got);
        EXPECT_EQ(c.want_ship_x, ship->x);
        EXPECT_EQ(c.want_ship_y, ship->y);
        while (object_list.first)
            remove_object(object_list.first);
    }
}

TEST_F(ShipTest, ShipAtZeroHitPointsDiesAndCreditsTheOtherPlayer)
{
    // Death comes at 0 or below, so 1 survives and -125 is treated like 0. The kill goes to the
    // opposite player's count.
    const struct {
        int kind;
        int hit_points;
        bool dies;
        int want_kills1, want_kills2;
    } cases[] = {
        {OBJ_SHIP1, 1, false, 0, 0}, {OBJ_SHIP1, 0, true, 0, 1}, {OBJ_SHIP1, -125, true, 0, 1},
        {OBJ_SHIP2, 1, false, 0, 0}, {OBJ_SHIP2, 0, true, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.hit_points);
        kills1 = kills2 = 0;
        game_clock = 1000;
        OBJECT *ship = create_object(c.kind, 3000, 2000, 40);
        // Points at the global for this ship, since the update must set that global to null on
        // death. After a death the checks read *own and the list, not the ship pointer, whose
        // object is gone.
        OBJECT **own = c.kind == OBJ_SHIP1 ? &ship1 : &ship2;
        *own = ship;
        ship->hit_points = c.hit_points;
        ship->speed = 10;
        // Turn, thrust and fire are held for both players, so a dying ship that still acted on its
        // controls would show up in the explosion's place or angle, or as a shot in the list.
        for (int k : {KEY_UP, KEY_LEFT, KEY_RCONTROL, KEY_T, KEY_F, KEY_LCONTROL})
            key[k] = 1;
        read_controls();
        game_clock = 1001;
        update_objects();
        release_all_keys();
        EXPECT_EQ(c.want_kills1, kills1);
        EXPECT_EQ(c.want_kills2, kills2);
        std::vector<OBJECT *> explosions = of_kind(OBJ_EXPLOSION);
        if (c.dies) {
            EXPECT_EQ(nullptr, *own);
            EXPECT_TRUE(of_kind(c.kind).empty());
            ASSERT_EQ(1u, explosions.size());
            EXPECT_EQ((Placed{3000, 2000, 40}),
                      (Placed{explosions[0]->x, explosions[0]->y, explosions[0]->angle}))
                << "a dying ship neither turns nor moves";
            EXPECT_EQ(1u, listed().size()) << "nor fires";
        } else {
            EXPECT_EQ(ship, *own);
            EXPECT_TRUE(explosions.empty());
        }
        while (object_list.first)
            remove_object(object_list.first);
        // The objects were removed just above, so the globals would otherwise point at freed ships
        // in the next case.
        ship1 = ship2 = nullptr;
    }
}

// Out of memory while firing: a shot already made stays, but the update
// stops there, so the ship neither moves nor takes a new fire stamp.
TEST_F(ShipTest, FailedShotStopsTheUpdateAndTheNextOneFiresAgain)
{
    // fail_nth counts from the start of the update, with one allocation for a shot: failing the
    // second leaves P1 one shot of its pair, failing the first leaves none.
    const struct {
        const char *name;
        int kind, fire_key, shot_kind;
        int fail_nth;
        size_t shots_left, shots_per_firing;
    } cases[] = {
        {"P1 second shot", OBJ_SHIP1, KEY_RCONTROL, OBJ_SHOT1, 2, 1, 2},
        {"P1 first shot", OBJ_SHIP1, KEY_RCONTROL, OBJ_SHOT1, 1, 0, 2},
        {"P2 shot", OBJ_SHIP2, KEY_LCONTROL, OBJ_SHOT2, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = 1000;
        OBJECT *ship = create_object(c.kind, 3000, 2000, 0);
        ship->speed = 10;
        uint32_t stamp = ship->last_fire;
        key[c.fire_key] = 1;
        read_controls();
        game_clock = 1001;
        // Captured to keep the failure's output out of the test log; the text itself is not
        // checked.
        testing::internal::CaptureStderr();
        fail_nth_allocation(c.fail_nth);
        update_objects();
        stop_failing_allocations();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.shots_left, of_kind(c.shot_kind).size());
        EXPECT_EQ(stamp, ship->last_fire);
        EXPECT_EQ(3000, ship->x);

        // The next update, 11 ms on, with the key still held. As the fire stamp did not change,
        // the ship fires a full round again rather than the missing shot: P1 after a failed second
        // shot has 1 + 2 = 3. This time it also moves, by its speed of 10.
        game_clock = 1012;
        update_objects();
        release_all_keys();
        EXPECT_EQ(c.shots_left + c.shots_per_firing, of_kind(c.shot_kind).size());
        EXPECT_EQ(1012u, ship->last_fire);
        EXPECT_EQ(3010, ship->x);
        while (object_list.first)
            remove_object(object_list.first);
    }
}

struct Spawn {
    int x, y, angle;
};

// What respawn_ships must produce from the seeded sequence: angle, y, x.
Spawn next_spawn()
{
    // Separate statements fix the order of the draws, which runs opposite to the fields of Spawn:
    // the first becomes the angle, the second y, the third x.
    int a = rand();
    int b = rand();
    int c = rand();
    return {c % 6400, b % 4800, a % 256};
}

void expect_ship_at(const OBJECT *ship, int kind, const Spawn &want)
{
    ASSERT_NE(nullptr, ship);
    EXPECT_EQ(kind, ship->kind);
    EXPECT_EQ(want.x, ship->x);
    EXPECT_EQ(want.y, ship->y);
    EXPECT_EQ(want.angle, ship->angle);
}

TEST_F(ShipTest, RespawnDrawsAngleThenYThenXForEachMissingShip)
{
    const struct {
        const char *name;
        bool ship1_present, ship2_present;
    } cases[] = {
        {"both missing", false, false},
        {"only P1 missing", false, true},
        {"only P2 missing", true, false},
        {"both present", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A ship that is present gets a position and angle a respawn is unlikely to draw, and is
        // made before srand so that its creation cannot shift the sequence.
        OBJECT *old1 = c.ship1_present ? create_object(OBJ_SHIP1, 1, 1, 1) : nullptr;
        OBJECT *old2 = c.ship2_present ? create_object(OBJ_SHIP2, 2, 2, 2) : nullptr;
        ship1 = old1;
        ship2 = old2;
        srand(4242);
        Spawn want1 = c.ship1_present ? Spawn{1, 1, 1} : next_spawn();
        Spawn want2 = c.ship2_present ? Spawn{2, 2, 2} : next_spawn();
        // The draw that follows the expected ones: six when both ships are missing, three for one,
        // none when both are there. If respawn_ships drew more or fewer, the comparison after it
        // would see another number.
        int next_draw = rand();

        // The same seed replays the sequence the expected values were taken from.
        srand(4242);
        respawn_ships();
        expect_ship_at(ship1, OBJ_SHIP1, want1);
        expect_ship_at(ship2, OBJ_SHIP2, want2);
        EXPECT_EQ(next_draw, rand()) << "draws only for missing ships";
        if (old1) {
            // The very same object must be kept, not an equal one put in its place.
            EXPECT_EQ(old1, ship1);
        } else {
            EXPECT_EQ(50, ship1->hit_points);
            EXPECT_EQ(0, ship1->speed);
        }
        while (object_list.first)
            remove_object(object_list.first);
        ship1 = ship2 = nullptr;
    }
}

TEST_F(ShipTest, RespawnThatRunsOutOfMemoryTriesAgainNextTime)
{
    testing::internal::CaptureStderr();
    fail_nth_allocation(1);
    respawn_ships();
    stop_failing_allocations();
    testing::internal::GetCapturedStderr();
    // The failure on the first ship leaves both globals null and nothing in the list, so a later
    // call finds the same state as the first and can make both ships.
    EXPECT_EQ(nullptr, ship1);
    EXPECT_EQ(nullptr, ship2);
    EXPECT_TRUE(listed().empty());

    respawn_ships();
    EXPECT_NE(nullptr, ship1);
    EXPECT_NE(nullptr, ship2);
    EXPECT_EQ(2u, listed().size());
}

TEST_F(ShipTest, SoundPanFollowsTheScreenColumn)
{
    // The values fit x / 10 * 256 / 640 with both divisions truncating: -29 gives column -2 and
    // pan 0, -30 gives column -3 and pan -1. A direct x / 25 would already give -1 at -29. Nothing
    // is clamped, so beyond the edges the pan leaves 0 to 255.
    const struct {
        int x, pan;
    } cases[] = {{0, 0},      {1600, 64}, {4800, 192}, {6399, 255}, {6400, 256},
                 {6500, 260}, {-29, 0},   {-30, -1},   {-100, -4}};
    for (const auto &c : cases)
        EXPECT_EQ(c.pan, sound_pan(c.x)) << "x " << c.x;
}

// The picture's unrotated box is recorded, centred on the ship's pixel,
// divisions truncating toward zero.
TEST_F(ShipTest, DrawRotatedRecordsTheBoxAndTurnsThePicture)
{
    BITMAP *image = static_cast<BITMAP *>(game_data[SHIP1_THRUST_PIC].dat);
    // Ten world units make a pixel: 3205, 2409 lies at 320, 240. The second case tells truncation
    // from rounding down, as -55 and -15 become -5 and -1, not -6 and -2.
    const struct {
        int x, y;
        int want_left, want_top;
    } cases[] = {
        {3205, 2409, 320 - image->w / 2, 240 - image->h / 2},
        {-55, -15, -5 - image->w / 2, -1 - image->h / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        OBJECT *ship = create_object(OBJ_SHIP1, c.x, c.y, 0);
        ship->sprite = SHIP1_THRUST_PIC;
        draw_objects();
        ASSERT_NE(nullptr, cur_dirty);
        EXPECT_EQ(c.want_left, cur_dirty->x);
        EXPECT_EQ(c.want_top, cur_dirty->y);
        EXPECT_EQ(image->w, cur_dirty->background->w);
        EXPECT_EQ(image->h, cur_dirty->background->h);
        remove_object(ship);
    }

    // Facing right as stored at heading 0; a quarter turn changes it.
    auto drawn_at = [&](int angle) {
        // Wiped so that nothing from the previous drawing shows through, and set to 0, Allegro's
        // transparent index in 8-bit bitmaps. Pixels the ship leaves out therefore still equal
        // those of the stored picture.
        clear_bitmap(double_buffer);
        OBJECT *ship = create_object(OBJ_SHIP1, 3200, 2400, angle);
        ship->sprite = SHIP1_THRUST_PIC;
        draw_objects();
        remove_object(ship);
        // Handed to the caller, who destroys it.
        BITMAP *box = create_bitmap(image->w, image->h);
        blit(double_buffer, box, 320 - image->w / 2, 240 - image->h / 2, 0, 0, image->w, image->h);
        return box;
    };
    auto same_pixels = [](BITMAP *a, BITMAP *b) {
        // Loops over the size of a, so b must be at least as large; the boxes compared here are
        // made in the size of image.
        for (int y = 0; y < a->h; y++)
            for (int x = 0; x < a->w; x++)
                if (getpixel(a, x, y) != getpixel(b, x, y))
                    return false;
        return true;
    };
    BITMAP *facing_right = drawn_at(0);
    // 64 of 256 steps is a quarter turn.
    BITMAP *facing_down = drawn_at(64);
    EXPECT_TRUE(same_pixels(facing_right, image));
    EXPECT_FALSE(same_pixels(facing_right, facing_down));
    destroy_bitmap(facing_right);
    destroy_bitmap(facing_down);
}

} // namespace
