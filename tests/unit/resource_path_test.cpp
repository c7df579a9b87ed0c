/*
 * Checks that resource_path keeps the directory part of a program's path and puts krel.dat in
 * place of the file name.
 */
#include <string>

#include <gtest/gtest.h>

#include "data/resource_path.h"

namespace {

TEST(ResourcePath, ReplacesTheFileNamePart)
{
    // 300 characters in all, far past an 80-character buffer.
    const std::string long_dir = "/" + std::string(294, 'd');
    // Only the part after the last slash is replaced, so the dot in "/a.b/krel" stays, and
    // "/games/" simply gains the name.
    const struct {
        std::string program;
        std::string expected;
    } cases[] = {
        {"krel", "krel.dat"},
        {"", "krel.dat"},
        {"/usr/lib/krel/krel", "/usr/lib/krel/krel.dat"},
        {"./build/krel", "./build/krel.dat"},
        {"../krel.exe", "../krel.dat"},
        {"/games/", "/games/krel.dat"},
        {"/a.b/krel", "/a.b/krel.dat"},
        {long_dir + "/krel", long_dir + "/krel.dat"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, resource_path(c.program)) << "from " << c.program;
}

} // namespace
