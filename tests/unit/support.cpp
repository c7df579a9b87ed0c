/*
 * Starts Allegro without a system driver once for the whole test program, in 8-bit colour, and
 * loads the game's data on first request.
 */
#include "support.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "data/resources.h"

namespace {

class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
        set_color_depth(8);
    }
};

// Google Test owns the environment and deletes it.
const auto *allegro_environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

DATAFILE *test_game_data()
{
    if (!game_data)
        game_data = load_datafile(KREL_DATA_PATH);
    return game_data;
}
