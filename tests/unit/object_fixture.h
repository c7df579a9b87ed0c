// A fresh object list for each test, with the build's pictures, a
// 640x480 double buffer, released keys, both seats at their own keys
// and the clock at 0.
#ifndef KREL_OBJECT_FIXTURE_H
#define KREL_OBJECT_FIXTURE_H

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/controls.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "screen/dirty.h"
#include "support.h"

class ObjectFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, test_game_data());
        ASSERT_EQ(0, init_dirty(640, 480));
        ASSERT_EQ(0, init_objects());
        init_trig_tables();
        reset_seats();
        release_all_keys();
        game_clock = 0;
        ship1 = nullptr;
        ship2 = nullptr;
        kills1 = 0;
        kills2 = 0;
    }

    void TearDown() override
    {
        stop_failing_allocations();
        free_objects();
        free_dirty();
        release_all_keys();
        reset_seats();
        ship1 = nullptr;
        ship2 = nullptr;
    }

    // The ships read the controls record, so it is released with the keys.
    static void release_all_keys()
    {
        for (int k = 0; k < KEY_MAX; k++)
            key[k] = 0;
        player_controls[0].held = 0;
        player_controls[1].held = 0;
    }

    // The live objects from first to last, checked against the back links.
    static std::vector<OBJECT *> listed()
    {
        std::vector<OBJECT *> forward;
        for (OBJECT *o = object_list.first; o; o = o->next)
            forward.push_back(o);
        std::vector<OBJECT *> backward;
        for (OBJECT *o = object_list.last; o; o = o->prev)
            backward.insert(backward.begin(), o);
        EXPECT_EQ(forward, backward);
        return forward;
    }

    static std::vector<OBJECT *> of_kind(int kind)
    {
        std::vector<OBJECT *> found;
        for (OBJECT *o : listed())
            if (o->kind == kind)
                found.push_back(o);
        return found;
    }
};

#endif
