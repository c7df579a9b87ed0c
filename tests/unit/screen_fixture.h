// For the code that draws to the screen (the frame, the pause, screenshots,
// the scaled copies) without a display: a memory bitmap as the screen with
// a 640x480 mode pretended around it, and a fresh temporary current
// directory.
#ifndef KREL_SCREEN_FIXTURE_H
#define KREL_SCREEN_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "object_fixture.h"

class ScreenFixture : public ObjectFixture {
  protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // The library reads SCREEN_W and SCREEN_H from the driver only.
        fake_driver = GFX_DRIVER();
        fake_driver.w = 640;
        fake_driver.h = 480;
        gfx_driver = &fake_driver;
        // Wider and taller than the mode, as the library's screen may be.
        screen = create_bitmap(700, 500);
        ASSERT_NE(nullptr, screen);
        clear_to_color(screen, 7);

        char dir[] = "/tmp/krel-screen-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        temp_dir = dir;
        char *here = getcwd(nullptr, 0);
        old_dir = here;
        free(here);
        ASSERT_EQ(0, chdir(temp_dir.c_str()));
    }

    void TearDown() override
    {
        EXPECT_EQ(0, chdir(old_dir.c_str()));
        std::filesystem::remove_all(temp_dir);
        destroy_bitmap(screen);
        screen = nullptr;
        gfx_driver = nullptr;
        ObjectFixture::TearDown();
    }

    static void touch(const std::string &name)
    {
        FILE *f = std::fopen(name.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fclose(f);
    }

    static bool exists(const std::string &name)
    {
        return access(name.c_str(), F_OK) == 0;
    }

    GFX_DRIVER fake_driver;
    std::string temp_dir;
    std::string old_dir;
};

#endif
