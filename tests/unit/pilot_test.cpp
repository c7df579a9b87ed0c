#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/seats.h"
#include "core/controls.h"
#include "object_fixture.h"
#include "objects/motion.h"
#include "objects/world_step.h"
#include "pilot/pilot.h"
#include "pilot/predict.h"
#include "pilot/view.h"

namespace {

class PilotTest : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        reset_pilots(7);
        for (PLAYER_SEAT &seat : player_seats)
            seat.key_sets = 0;
    }

    void TearDown() override
    {
        while (object_list.first)
            remove_object(object_list.first);
        ObjectFixture::TearDown();
    }

    // A fighter charging the cruiser nose on, firing once within 3 of its aim.
    static unsigned char charging_fighter_controls()
    {
        double dx = field_offset(ship1->x, ship2->x, FIELD_PERIOD_X);
        double dy = field_offset(ship1->y, ship2->y, FIELD_PERIOD_Y);
        int gap = heading_gap(ship1->angle, heading_along(dx, dy));
        unsigned char held = CONTROL_FORWARD;
        if (gap != 0)
            held |= gap > 0 ? CONTROL_RIGHT : CONTROL_LEFT;
        if (std::abs(gap) <= 3)
            held |= CONTROL_FIRE;
        return held;
    }

    // Plays that fighter from 1001 ms until the cruiser is lost, the
    // fighter has been gone 800 ms (its pairs still flying), or 4000 ms;
    // when the fighter was lost, 0 for never.
    static uint32_t charge_the_cruiser()
    {
        uint32_t fighter_gone = 0;
        for (uint32_t t = 1001; t <= 4000 && ship2 && (!fighter_gone || t < fighter_gone + 800);
             t++) {
            game_clock = t;
            read_controls();
            if (ship1)
                player_controls[0].held = charging_fighter_controls();
            else if (!fighter_gone)
                fighter_gone = t;
            step_world(t);
        }
        return fighter_gone;
    }

    // An empty field with nobody at the keys, for the next case.
    static void clear_field()
    {
        reset_seats();
        for (PLAYER_SEAT &seat : player_seats)
            seat.key_sets = 0;
        while (object_list.first)
            remove_object(object_list.first);
        ship1 = ship2 = nullptr;
    }

    static SEEN_SHIP seen(int player)
    {
        WATCHER watcher;
        forget_everything(&watcher);
        PILOT_VIEW view;
        look_at_field(&watcher, &view);
        return view.ships[player];
    }

    // Steps the world a millisecond at a time from the clock on, as the
    // arena does, until the clock reaches until or the ship is hit.
    static void play_until(uint32_t until, const OBJECT *watched, int32_t full_hp)
    {
        for (uint32_t t = game_clock.load() + 1; t <= until; t++) {
            game_clock = t;
            read_controls();
            step_world(t);
            if (watched && (watched != ship1 && watched != ship2))
                return;
            if (watched && watched->hit_points < full_hp)
                return;
        }
    }
};

// Player 1 fires one volley from a standstill at Player 2's cruiser,
// which keeps its course; the shots cross the field's edge in the last
// two rows.
TEST_F(PilotTest, LeadOnAMovingTargetHitsItWhereTheBearingMisses)
{
    const struct {
        const char *name;
        int sx, sy;
        int tx, ty, t_angle, t_speed;
    } cases[] = {
        {"crossing downwards", 1500, 2400, 4000, 1600, 64, 38},
        {"crossing upwards, far", 1000, 2400, 5000, 3200, 192, 30},
        {"going away at a slant", 2000, 1000, 3500, 1500, 32, 38},
        {"over the right edge", 5600, 2400, 300, 1700, 64, 38},
        {"over the top edge", 3200, 400, 3900, 3900, 0, 38},
    };
    for (const auto &c : cases) {
        for (bool lead : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (lead ? ", led" : ", on the bearing"));
            game_clock = 1000;
            ship1 = create_object(OBJ_SHIP1, c.sx, c.sy, 0);
            ship2 = create_object(OBJ_SHIP2, c.tx, c.ty, c.t_angle);
            ship2->speed = c.t_speed;
            SEEN_SHIP shooter = seen(0);
            SEEN_SHIP watched = seen(1);
            watched.speed = c.t_speed; // as a watcher measures it over a move
            TRACK target = straight_track(watched, 1000);

            int heading = heading_along(field_offset(c.sx, c.tx, FIELD_PERIOD_X),
                                        field_offset(c.sy, c.ty, FIELD_PERIOD_Y));
            if (lead) {
                ASSERT_TRUE(lead_heading(shooter, 0, target, 1001, &heading));
            }
            EXPECT_EQ(lead, shots_would_hit(shooter, 0, heading, target, 1001, 1.0));

            ship1->angle = heading;
            player_controls[0].held = CONTROL_FIRE;
            game_clock = 1001;
            step_world(1001);
            player_controls[0].held = 0;
            ASSERT_EQ(2u, of_kind(OBJ_SHOT1).size());
            play_until(1800, ship2, 100);
            EXPECT_EQ(lead, ship2->hit_points < 100);
            while (object_list.first)
                remove_object(object_list.first);
            ship1 = ship2 = nullptr;
        }
    }
}

// The cruiser's shell meets a fighter sitting 200 pixels ahead after
// about 350 ms, one 380 pixels ahead after about 700: asked only about
// the first half second of its flight, it hits the near one and not the
// far one.
TEST_F(PilotTest, ShotsWouldHitOnlyWithinTheFlightAsked)
{
    const struct {
        int32_t ahead;
        bool within_half_second;
    } cases[] = {{2000, true}, {3800, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ahead);
        game_clock = 1000;
        ship2 = create_object(OBJ_SHIP2, 1000, 2400, 0);
        ship1 = create_object(OBJ_SHIP1, 1000 + c.ahead, 2400, 64);
        TRACK sitting = straight_track(seen(0), 1000);
        EXPECT_TRUE(shots_would_hit(seen(1), 1, 0, sitting, 1001, 1.0));
        EXPECT_EQ(c.within_half_second, shots_would_hit(seen(1), 1, 0, sitting, 1001, 1.0, 500));
        clear_field();
    }
}

// Shots moved many steps at once land where as many single moves put
// them: at every heading and both speeds, from the field's middle and
// from near its edges, where the cut toward zero and the wrap change the
// step, and from beyond an edge, where a gun can place a new shot.
TEST_F(PilotTest, ShotsMovedManyStepsAtOnceLandWhereSingleMovesDo)
{
    const int32_t starts[][2] = {{3200, 2400}, {0, 0},     {-100, -100}, {-99, 4899},  {6500, 4900},
                                 {15, -40},    {6490, 20}, {-260, 5050}, {6650, 2400}, {-30, 4880}};
    for (int32_t speed : {20, 30, -30})
        for (int angle = 0; angle < 256; angle++)
            for (const auto &start : starts)
                for (int steps : {1, 3, 40, 300}) {
                    OBJECT one = {}, many;
                    one.x = start[0];
                    one.y = start[1];
                    one.speed = speed;
                    one.angle = angle;
                    many = one;
                    for (int i = 0; i < steps; i++)
                        move_object(&one);
                    move_steps(&many, steps);
                    ASSERT_EQ(one.x, many.x)
                        << "speed " << speed << " heading " << angle << " from " << start[0] << ", "
                        << start[1] << " after " << steps;
                    ASSERT_EQ(one.y, many.y)
                        << "speed " << speed << " heading " << angle << " from " << start[0] << ", "
                        << start[1] << " after " << steps;
                }
}

// The heading found without the arctangent is the one the arctangent
// rounds to: for whole offsets all round, for bearings just either side
// of every edge between two headings and on it, and for the zero, huge
// and tiny offsets where the sign of a zero or the wrap at a half turn
// decides.
TEST_F(PilotTest, HeadingAlongRoundsAsTheArctangentDoes)
{
    auto rounded = [](double dx, double dy) {
        return static_cast<int>(std::lround(std::atan2(dy, dx) / (2 * M_PI) * 256)) & 255;
    };
    auto expect = [&](double dx, double dy) {
        ASSERT_EQ(rounded(dx, dy), heading_along(dx, dy)) << "offset " << dx << ", " << dy;
    };
    for (int x = -130; x <= 130; x++)
        for (int y = -130; y <= 130; y++)
            expect(x * 31.0, y * 31.0);
    for (int edge = 0; edge < 512; edge++)
        for (double off : {-1e-9, -1e-13, 0.0, 1e-13, 1e-9})
            for (double far : {0.5, 4070.0, 1e7}) {
                double bearing = (edge + off) * M_PI / 256;
                expect(far * std::cos(bearing), far * std::sin(bearing));
            }
    for (double x : {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 1e300})
        for (double y : {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, -1e300})
            expect(x, y);
}

// A heavy shot heads for the middle of the fighter, a light pair for the
// cruiser's; the other ship sits far off. Nobody at the controls, the
// shot hits; the level 5 pilot gets out of its way.
TEST_F(PilotTest, LevelFiveDodgesAShotOnACollisionCourse)
{
    const struct {
        const char *name;
        int player;
        int shot_kind;
        int shot_x, shot_y, shot_angle;
    } cases[] = {
        {"fighter, shot from the left", 0, OBJ_SHOT2, 1700, 2400, 0},
        {"fighter, shot from above", 0, OBJ_SHOT2, 3200, 1100, 64},
        {"cruiser, shots from the right", 1, OBJ_SHOT1, 5200, 2400, 128},
    };
    for (const auto &c : cases) {
        for (int level : {0, 5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
            reset_pilots(7);
            game_clock = 1000;
            OBJECT *target =
                create_object(c.player == 0 ? OBJ_SHIP1 : OBJ_SHIP2, 3200, 2400, c.shot_angle + 64);
            OBJECT *other = create_object(c.player == 0 ? OBJ_SHIP2 : OBJ_SHIP1, 200, 200, 0);
            (c.player == 0 ? ship1 : ship2) = target;
            (c.player == 0 ? ship2 : ship1) = other;
            int32_t full_hp = target->hit_points;
            if (c.shot_kind == OBJ_SHOT1) {
                create_object(OBJ_SHOT1, c.shot_x, c.shot_y - 60, c.shot_angle);
                create_object(OBJ_SHOT1, c.shot_x, c.shot_y + 60, c.shot_angle);
            } else {
                create_object(OBJ_SHOT2, c.shot_x, c.shot_y, c.shot_angle);
            }
            player_seats[c.player].computer_level = level;
            play_until(2300, target, full_hp);
            bool unhurt = (target == ship1 || target == ship2) && target->hit_points == full_hp;
            EXPECT_EQ(level == 5, unhurt);
            clear_field();
        }
    }
}

// A lost ship: no Space for the pause, then Space until the ships are
// back, whichever ship is gone.
// A fighter that charges the level-5 cruiser the way a beginner would,
// turning straight at it, thrusting and firing pairs whenever it points
// at it, from 2200 - 2900 away on every side: the cruiser, heading along
// x, turns its gun on it and destroys it, and outlives the pairs left in
// flight, also when it is already hurt and a pair or two more would end
// it: once its shell is sure to strike, it gets out of their way.
TEST_F(PilotTest, LevelFiveCruiserShootsAChargingFighterBeforeItRams)
{
    const struct {
        const char *name;
        int x, y, angle;
        int32_t hit_points; // 0: the cruiser's own
    } starts[] = {
        {"ahead", 5400, 2400, 128, 0},
        {"beside", 3200, 100, 64, 0},
        {"ahead, to one side", 4700, 200, 96, 0},
        {"behind, to one side", 1200, 300, 32, 0},
        {"behind, to the other side", 1000, 4500, 224, 0},
        {"astern", 500, 2400, 0, 0},
        {"ahead, to one side, cruiser a pair from lost", 4897, 703, 116, 34},
        {"beside, a little ahead, cruiser two pairs from lost", 4118, 183, 100, 67},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.name);
        reset_pilots(7);
        game_clock = 1000;
        ship2 = create_object(OBJ_SHIP2, 3200, 2400, 0);
        if (start.hit_points)
            ship2->hit_points = start.hit_points;
        ship1 = create_object(OBJ_SHIP1, start.x, start.y, start.angle);
        player_seats[1].computer_level = 5;
        uint32_t fighter_gone = charge_the_cruiser();
        EXPECT_NE(0u, fighter_gone) << "the fighter lived";
        EXPECT_NE(nullptr, ship2) << "the cruiser was destroyed";
        clear_field();
    }
}

// The level 5 cruiser, flying on at full speed once the fighter is gone,
// with or without a pair the fighter left coming head on: it gets out of
// the pair's way and is backing away at full speed by the time the
// fighter may come back.
TEST_F(PilotTest, LevelFiveCruiserBacksAwayWhileTheFighterIsGone)
{
    for (bool pair_left : {false, true}) {
        SCOPED_TRACE(pair_left ? "a pair left on its way" : "nothing left");
        reset_pilots(7);
        game_clock = 1000;
        ship2 = create_object(OBJ_SHIP2, 3200, 2400, 0);
        ship2->speed = side_rules(1).speed_limit;
        ship1 = nullptr;
        if (pair_left) {
            create_object(OBJ_SHOT1, 5200, 2340, 128);
            create_object(OBJ_SHOT1, 5200, 2460, 128);
        }
        const OBJECT *cruiser = ship2;
        int32_t full_hp = cruiser->hit_points;
        player_seats[1].computer_level = 5;
        play_until(1000 + PILOT_RESPAWN_PAUSE_MS - 1, cruiser, full_hp);
        ASSERT_EQ(cruiser, ship2) << "the cruiser was destroyed";
        EXPECT_EQ(full_hp, cruiser->hit_points);
        EXPECT_EQ(-side_rules(1).speed_limit, cruiser->speed);
        clear_field();
    }
}

TEST_F(PilotTest, SpaceComesAfterTheRespawnPause)
{
    for (int gone : {0, 1}) {
        SCOPED_TRACE(gone);
        reset_pilots(7);
        game_clock = 5000;
        OBJECT *kept = create_object(gone == 0 ? OBJ_SHIP2 : OBJ_SHIP1, 3000, 2000, 0);
        (gone == 0 ? ship2 : ship1) = kept;
        (gone == 0 ? ship1 : ship2) = nullptr;
        player_seats[0].computer_level = 3;

        EXPECT_FALSE(pilot_controls(0, 3) & CONTROL_RESPAWN);
        game_clock = 5000 + PILOT_RESPAWN_PAUSE_MS - 1;
        EXPECT_FALSE(pilot_controls(0, 3) & CONTROL_RESPAWN);
        EXPECT_EQ(nullptr, gone == 0 ? ship1 : ship2) << "came back too soon";

        game_clock = 5000 + PILOT_RESPAWN_PAUSE_MS;
        read_controls();
        step_world(game_clock.load());
        EXPECT_NE(nullptr, ship1);
        EXPECT_NE(nullptr, ship2);
        game_clock += 1;
        EXPECT_FALSE(pilot_controls(0, 3) & CONTROL_RESPAWN) << "Space held on";
        reset_seats();
        while (object_list.first)
            remove_object(object_list.first);
        ship1 = ship2 = nullptr;
    }
}

// The pilot only looks: nothing on the field changes and the game's
// random numbers run on as if it were not there.
TEST_F(PilotTest, DecidingMovesNothingAndDrawsNoRandomNumbers)
{
    game_clock = 1000;
    ship1 = create_object(OBJ_SHIP1, 2000, 2000, 10);
    ship2 = create_object(OBJ_SHIP2, 3500, 2600, 140);
    ship2->speed = 20;
    create_object(OBJ_SHOT2, 2600, 2300, 150);
    std::vector<OBJECT> before;
    for (OBJECT *o : listed())
        before.push_back(*o);

    srand(99);
    int first_draw = rand();
    srand(99);
    unsigned char pressed = 0;
    for (uint32_t t = 1000; t < 1500; t++) {
        game_clock = t;
        // Each ship's update as the world would make it, without the move.
        ship1->last_update = ship2->last_update = t - t % 11;
        for (int level = 1; level <= 5; level++)
            pressed |= pilot_controls(0, level) | pilot_controls(1, level);
    }
    EXPECT_EQ(first_draw, rand());
    EXPECT_NE(0, pressed) << "the pilots never pressed anything";
    std::vector<OBJECT *> after = listed();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); i++) {
        OBJECT now = *after[i];
        now.last_update = before[i].last_update;
        EXPECT_EQ(0, std::memcmp(&before[i], &now, sizeof now)) << "object " << i;
    }
}

// The pilot flies by what is drawn: a field whose objects' own clocks
// (update, fire and birth times) and the game's random numbers say
// something else at every look than they do when the world steps gets
// the same controls, millisecond by millisecond, at every level; and so
// does a game that draws three frames a millisecond, as the real one may.
TEST_F(PilotTest, DecidesOnlyFromWhatTheScreenShows)
{
    enum { TRUE_STAMPS, SCRAMBLED, THREE_LOOKS_A_MS, WAYS };
    for (int level = 1; level <= 5; level++) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<unsigned char> held[WAYS];
        for (int way = 0; way < WAYS; way++) {
            bool scrambled = way == SCRAMBLED;
            reset_pilots(7);
            game_clock = 1000;
            ship1 = create_object(OBJ_SHIP1, 2000, 2000, 10);
            ship2 = create_object(OBJ_SHIP2, 3500, 2600, 140);
            ship2->speed = 20;
            create_object(OBJ_SHOT2, 2600, 2300, 150);
            create_object(OBJ_SHOT1, 3000, 2200, 100);
            player_seats[0].computer_level = player_seats[1].computer_level = level;
            for (uint32_t t = 1001; t <= 1900 && ship1 && ship2; t++) {
                game_clock = t;
                struct STAMPS {
                    uint32_t update, fire, born;
                };
                std::vector<STAMPS> kept;
                if (scrambled) {
                    for (OBJECT *o : listed()) {
                        kept.push_back({o->last_update, o->last_fire, o->born});
                        o->last_update = t - 7 * (t % 5);
                        o->last_fire = t - 3 * (t % 97);
                        o->born = t - 11 * (t % 13);
                    }
                    srand(t ^ 0x5a5a);
                } else {
                    srand(t);
                }
                for (int look = 0; look < (way == THREE_LOOKS_A_MS ? 3 : 1); look++)
                    read_controls();
                if (scrambled) {
                    std::vector<OBJECT *> objects = listed();
                    for (size_t i = 0; i < objects.size(); i++) {
                        objects[i]->last_update = kept[i].update;
                        objects[i]->last_fire = kept[i].fire;
                        objects[i]->born = kept[i].born;
                    }
                    srand(t);
                }
                held[way].push_back(player_controls[0].held);
                held[way].push_back(player_controls[1].held);
                step_world(t);
            }
            clear_field();
        }
        EXPECT_EQ(held[TRUE_STAMPS], held[SCRAMBLED]);
        EXPECT_EQ(held[TRUE_STAMPS], held[THREE_LOOKS_A_MS]);
        EXPECT_NE(std::vector<unsigned char>(held[0].size(), 0), held[0]) << "nothing pressed";
    }
}

// The real game may draw several frames a millisecond, each reading the
// controls before the objects move, so the pilot sees its ship's move a
// frame after the millisecond's first look: its looks must still reach
// back the slowest level's reaction. At every level, flying either ship,
// it fires on a ship that sits in front of it.
TEST_F(PilotTest, EveryLevelFiresOnASitterAtTheRealFramesPace)
{
    for (int level = 1; level <= 5; level++) {
        for (int player = 0; player < 2; player++) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", player " << player + 1);
            reset_pilots(7);
            srand(7); // the game's own numbers, the same whatever ran before
            game_clock = 1000;
            ship1 =
                create_object(OBJ_SHIP1, player == 0 ? 2000 : 3200, 2400, player == 0 ? 0 : 128);
            ship2 =
                create_object(OBJ_SHIP2, player == 0 ? 3200 : 2000, 2400, player == 0 ? 128 : 0);
            player_seats[player].computer_level = level;
            bool fired = false;
            for (uint32_t t = 1001; t <= 9000 && !fired; t++) {
                for (int frame = 0; frame < 3; frame++) {
                    game_clock = t;
                    read_controls();
                    fired |= (player_controls[player].held & CONTROL_FIRE) != 0;
                    step_world(t);
                }
            }
            EXPECT_TRUE(fired);
            clear_field();
        }
    }
}

// A slow machine's frames move each ship and shot at most once a frame;
// a game that steps its world a millisecond at a time (the network game)
// moves them at their own pace however slow the frames. The watcher reads
// from the picture how often the moving ship and its shots move, and how
// soon a new shot first moves: at the next frame, when frames move it once.
// A ship that sits still and never fires is held back by the same frames:
// it goes at the pace read of the other's.
TEST_F(PilotTest, WatcherReadsTheGamesPaceFromThePicture)
{
    const struct {
        const char *name;
        double frame_ms;
        bool world_by_ms;
        uint32_t move_ms, shot_step_ms, shot_first_ms;
    } cases[] = {
        {"flat out", 1, false, 11, 4, 1},
        {"125 frames a second", 8, false, 16, 8, 8},
        {"60 frames a second", 1000.0 / 60, false, 17, 17, 17},
        {"30 frames a second", 1000.0 / 30, false, 33, 33, 33},
        {"60 frames a second, the world by the ms", 1000.0 / 60, true, 11, 4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        game_clock = 1000;
        ship1 = create_object(OBJ_SHIP1, 1000, 1000, 0);
        ship1->speed = 30; // on at that speed with nobody at its controls
        ship2 = create_object(OBJ_SHIP2, 4000, 3000, 64);
        WATCHER watcher;
        forget_everything(&watcher);
        PILOT_VIEW view;
        uint32_t last = 1000;
        for (int frame = 1; last < 4000; frame++) {
            game_clock = last;
            look_at_field(&watcher, &view);
            if (frame % 20 == 1) // a shot in flight all the while
                create_object(OBJ_SHOT1, ship1->x, ship1->y + 300, 32);
            uint32_t next = 1000 + uint32_t(std::lround(frame * c.frame_ms));
            for (uint32_t t = c.world_by_ms ? last + 1 : next; t <= next; t++) {
                game_clock = t;
                update_objects();
            }
            last = next;
        }
        for (const SEEN_SHIP &ship : view.ships) {
            EXPECT_EQ(c.move_ms, ship.move_ms);
            EXPECT_EQ(c.shot_step_ms, ship.shot_step_ms);
            EXPECT_EQ(c.shot_first_ms, ship.shot_first_ms);
        }
        clear_field();
    }
}

// The level 5 fighter's own first volley at a cruiser that crosses its
// bow, one that circles (right and forwards held), and one across each of
// the field's edges: one of its shots comes within touching distance. The
// ones across an edge are fired while the cruiser is still across it, the
// near way round; a pilot that misses the wrap fires only once the ships
// have come round to each other, or the long way across the field.
TEST_F(PilotTest, LevelFiveFirstVolleyReachesItsTarget)
{
    const struct {
        const char *name;
        int sx, sy;
        int tx, ty, t_angle;
        unsigned char t_held;
        bool across;
    } cases[] = {
        {"crossing", 2000, 2400, 4200, 1400, 64, CONTROL_FORWARD, false},
        {"circling", 200, 2400, 4400, 2400, 64, CONTROL_FORWARD | CONTROL_RIGHT, false},
        {"across the right edge", 5500, 2400, 1600, 2400, 0, CONTROL_FORWARD, true},
        {"across the bottom edge", 3200, 4600, 3200, 1400, 64, CONTROL_FORWARD, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_pilots(7);
        game_clock = 1000;
        ship1 = create_object(OBJ_SHIP1, c.sx, c.sy, 0);
        ship2 = create_object(OBJ_SHIP2, c.tx, c.ty, c.t_angle);
        ship2->speed = 38;
        player_seats[0].computer_level = 5;
        std::vector<OBJECT *> volley;
        int32_t hp = ship2->hit_points;
        double nearest = 1e9;
        bool fired_across = false;
        for (uint32_t t = 1001; t <= 4000 && ship1 && ship2; t++) {
            game_clock = t;
            read_controls();
            player_controls[1].held = c.t_held;
            step_world(t);
            if (!ship1 || !ship2)
                break;
            std::vector<OBJECT *> shots = of_kind(OBJ_SHOT1);
            if (volley.empty() && !shots.empty()) {
                volley = shots;
                player_seats[0].computer_level = 0; // one volley only
                // Across an edge still, and towards the cruiser that way:
                // the long way round is within a shot's reach too.
                double dx = field_offset(ship1->x, ship2->x, FIELD_PERIOD_X);
                double dy = field_offset(ship1->y, ship2->y, FIELD_PERIOD_Y);
                int angle = volley[0]->angle;
                fired_across = (std::abs(ship1->x - ship2->x) > FIELD_PERIOD_X / 2 ||
                                std::abs(ship1->y - ship2->y) > FIELD_PERIOD_Y / 2) &&
                               dx * cos_table[angle] + dy * sin_table[angle] > 0;
            }
            bool lost = false;
            for (OBJECT *&shot : volley) {
                if (!shot)
                    continue;
                if (std::find(shots.begin(), shots.end(), shot) == shots.end()) {
                    lost = true;
                    shot = nullptr;
                    continue;
                }
                double dx = field_offset(shot->x, ship2->x, FIELD_PERIOD_X);
                double dy = field_offset(shot->y, ship2->y, FIELD_PERIOD_Y);
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
            }
            // A shot that goes as the cruiser is hurt touched it.
            if (lost && ship2 && ship2->hit_points < hp)
                nearest = 0;
            if (!volley.empty() &&
                std::count(volley.begin(), volley.end(), nullptr) == std::ptrdiff_t(volley.size()))
                break;
        }
        ASSERT_FALSE(volley.empty()) << "never fired";
        EXPECT_LT(nearest, std::sqrt(20.0 * 20 + 150 * 150)) << "closest " << nearest;
        if (c.across) {
            EXPECT_TRUE(fired_across) << "not fired across the edge, the near way round";
        }
        clear_field();
    }
}

// A fighter that keeps turning its nose onto the cruiser, and never
// fires, flies a curve: the level 5 cruiser's first shell, fired once
// it has watched the chase, still passes within touching distance.
TEST_F(PilotTest, LevelFiveCruiserFirstShellMeetsAChasingFighter)
{
    const struct {
        const char *name;
        int x, y, angle;
    } starts[] = {
        {"from above, to the right, flying down", 6000, 1200, 64},
        {"from below, to the left, flying up", 600, 4000, 224},
        {"from across the bottom edge, flying up", 3200, 5200, 200},
        {"from the right, flying up", 6200, 2400, 160},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.name);
        reset_pilots(7);
        game_clock = 1000;
        ship2 = create_object(OBJ_SHIP2, 3200, 2400, 64);
        ship1 = create_object(OBJ_SHIP1, start.x, start.y, start.angle);
        ship1->speed = 50;
        // Its guns are ready at 1200, once it has watched the chase a while.
        ship2->last_fire = 950;
        player_seats[1].computer_level = 5;
        OBJECT *shell = nullptr;
        double nearest = 1e9;
        for (uint32_t t = 1001; t <= 4000 && ship1 && ship2; t++) {
            game_clock = t;
            read_controls();
            double dx = field_offset(ship1->x, ship2->x, FIELD_PERIOD_X);
            double dy = field_offset(ship1->y, ship2->y, FIELD_PERIOD_Y);
            int gap = heading_gap(ship1->angle, heading_along(dx, dy));
            player_controls[0].held = CONTROL_FORWARD | (gap > 0   ? CONTROL_RIGHT
                                                         : gap < 0 ? CONTROL_LEFT
                                                                   : 0);
            int32_t hp = ship1->hit_points;
            step_world(t);
            std::vector<OBJECT *> shells = of_kind(OBJ_SHOT2);
            if (!shell && !shells.empty()) {
                shell = shells[0];
                player_seats[1].computer_level = 0; // one shell only
            }
            if (!shell)
                continue;
            if (std::find(shells.begin(), shells.end(), shell) == shells.end()) {
                // Gone as the fighter is hurt: it touched it.
                if (!ship1 || ship1->hit_points < hp)
                    nearest = 0;
                break;
            }
            if (!ship1)
                break;
            double sx = field_offset(shell->x, ship1->x, FIELD_PERIOD_X);
            double sy = field_offset(shell->y, ship1->y, FIELD_PERIOD_Y);
            nearest = std::min(nearest, std::sqrt(sx * sx + sy * sy));
        }
        ASSERT_NE(nullptr, shell) << "never fired";
        EXPECT_LT(nearest, std::sqrt(59.0 * 59 + 129 * 129)) << "closest " << nearest;
        clear_field();
    }
}

// A fighter that charges nose on, as the test above flies it, at a cruiser
// heading straight at it and already a pair, or three bolts, from lost,
// from 180 - 280 away and up to 60 to either side: the cruiser must turn
// its gun on the fighter to fire, and then get off the line its pairs
// come along. Over the spread of starts it destroys the fighter and loses
// few hit points; holding its nose on the fighter, or dodging and never
// firing, it loses half as many again.
TEST_F(PilotTest, LevelFiveCruiserFiresOnAChargingFighterThenBreaksOffItsLine)
{
    const int32_t bolt = 17;
    int32_t lost = 0;
    int fighters_lived = 0;
    for (int32_t hit_points : {34, 51})
        for (int distance : {1800, 2000, 2200, 2400, 2600, 2800})
            for (int aside : {-600, -300, 0, 300, 600}) {
                SCOPED_TRACE(testing::Message() << "distance " << distance << ", aside " << aside
                                                << ", hit points " << hit_points);
                reset_pilots(7);
                game_clock = 1000;
                ship2 = create_object(OBJ_SHIP2, 3200, 2400, 0);
                ship2->hit_points = hit_points;
                ship1 = create_object(OBJ_SHIP1, 3200 + distance, 2400 + aside, 128);
                player_seats[1].computer_level = 5;
                uint32_t fighter_gone = charge_the_cruiser();
                fighters_lived += fighter_gone == 0;
                lost += ship2 ? hit_points - ship2->hit_points : hit_points;
                clear_field();
            }
    EXPECT_LE(fighters_lived, 3);
    EXPECT_LT(lost, 20 * bolt) << lost / bolt << " bolts' worth lost";
}

} // namespace
