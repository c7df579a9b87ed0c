#include "support.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "data/resources.h"

extern "C" void *__libc_malloc(size_t size);

namespace {

std::atomic<int> malloc_countdown{0};

class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
        set_color_depth(8);
    }
};

const auto *allegro_environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

// Replaces the C library's malloc for the whole test program, so that
// both our code and Allegro's can be made to run out of memory.
extern "C" void *malloc(size_t size)
{
    int left = malloc_countdown.load();
    if (left > 0) {
        if (left == 1)
            return nullptr;
        malloc_countdown.store(left - 1);
    }
    return __libc_malloc(size);
}

void fail_nth_malloc(int n)
{
    malloc_countdown.store(n);
}

void stop_failing_malloc()
{
    malloc_countdown.store(0);
}

DATAFILE *test_game_data()
{
    if (!game_data)
        game_data = load_datafile(KREL_DATA_PATH);
    return game_data;
}
