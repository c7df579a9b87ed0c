// What the pad tests share: a folder of their own for the pads' pipes,
// the stand-in's devices pointed into it, and everything put back after.
#ifndef KREL_PAD_FIXTURE_H
#define KREL_PAD_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "control/pad.h"
#include "core/controls.h"
#include "fake_pad.h"

class PadFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/krel-pad-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        dir = name;
        reset_seats();
    }

    void TearDown() override
    {
        remove_pads();
        for (int n = 0; n < PAD_COUNT; n++)
            unsetenv(device_variable(n).c_str());
        reset_seats();
        std::filesystem::remove_all(dir);
    }

    static std::string device_variable(int n)
    {
        return "KREL_FAKE_PAD_" + std::to_string(n);
    }

    // Device number n leads to this test's pipe, which exists once the
    // pad is plugged in.
    void name_device(int n)
    {
        setenv(device_variable(n).c_str(), e2e::fake_pad_path(dir, n).c_str(), 1);
    }

    std::string dir;
};

#endif
