// The builder as the build runs it: the same bytes every time, and a
// failure that says so and leaves no file behind.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

// Reads in binary so the comparison sees the exact bytes. A file that cannot be opened comes back
// as an empty string, not as an error.
std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const std::string &command)
{
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be decoded. Exit codes
    // run from 0 to 255, so -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Builder, WritesTheSameBytesEveryRun)
{
    std::string dir = ::testing::TempDir();
    std::string a = dir + "run_a.dat", b = dir + "run_b.dat";
    ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " " + a));
    // The second run also asks for icons, so the comparison below shows that the option leaves the
    // data file's bytes alone.
    ASSERT_EQ(0, run(std::string(KREL_MAKEDAT) + " " + b + " --icons " + dir));
    std::string first = file_bytes(a);
    // Two empty or missing files would compare equal; the size floor rules that out.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == file_bytes(b)) << "two runs differ";
    EXPECT_TRUE(first == file_bytes(KREL_DATA_PATH)) << "differs from the build's krel.dat";
    // Checks the first four bytes of the PNG signature, which is enough to show that an image was
    // written under each name.
    for (const char *icon : {"krel-48.png", "krel-64.png", "krel-128.png", "krel-256.png"})
        EXPECT_EQ("\x89PNG", file_bytes(dir + icon).substr(0, 4)) << icon;
}

TEST(Builder, FailsLoudlyWhenItCannotWrite)
{
    std::string err = std::string(::testing::TempDir()) + "builder_err.txt";
    EXPECT_EQ(1, run(std::string(KREL_MAKEDAT) + " /nonexistent-dir/krel.dat 2>" + err));
    EXPECT_NE(std::string::npos, file_bytes(err).find("/nonexistent-dir/krel.dat"));
    // The redirection truncates the file, so the searches below see only this run's messages.
    EXPECT_NE(0, run(std::string(KREL_MAKEDAT) + " 2>" + err)) << "no output named";
    EXPECT_NE(std::string::npos, file_bytes(err).find("Usage: krel_makedat OUTPUT.dat"));
    EXPECT_NE(std::string::npos, file_bytes(err).find("Try 'krel_makedat --help'."));
}

// Asked for, help and version are the output, as for the game.
TEST(Builder, HelpAndVersionGoToStandardOutput)
{
    std::string dir = ::testing::TempDir();
    const struct {
        const char *args, *says;
    } asked[] = {
        {"--help", "Usage: krel_makedat OUTPUT.dat [--icons DIRECTORY]\n"},
        {"--version", "krel_makedat " KREL_VERSION "\n"},
    };
    for (const auto &a : asked) {
        std::string out = dir + "asked_out.txt", err = dir + "asked_err.txt";
        EXPECT_EQ(0, run(std::string(KREL_MAKEDAT) + " " + a.args + " >" + out + " 2>" + err))
            << a.args;
        // Finding the text at offset 0 means the output starts with it; more may follow.
        EXPECT_EQ(0u, file_bytes(out).find(a.says)) << a.args << ":\n" << file_bytes(out);
        EXPECT_EQ("", file_bytes(err)) << a.args;
    }
}

} // namespace
