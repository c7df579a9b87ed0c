// Allegro started without a display, for every test of the tools.
#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
        set_color_depth(8);
    }
};

const auto *allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace
