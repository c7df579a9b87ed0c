// The manual pages against the programs: the network timeouts they give
// are the ones the game keeps, and their exit statuses come in order.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/link.h"

namespace {

std::string source_text(const std::string &name)
{
    std::ifstream in(std::string(KREL_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of the section from ".SH title" to the next .SH.
std::string section(const std::string &page, const std::string &title)
{
    size_t start = page.find(".SH " + title + "\n");
    if (start == std::string::npos)
        return "";
    size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Manual, NetworkTimeoutsAreTheGamesOwn)
{
    std::string page = source_text("packaging/krel.6");
    const struct {
        const char *pattern;
        uint32_t ms;
    } timeouts[] = {
        {R"(nobody answers at the address within (\d+) seconds)", NET_CONNECT_MS},
        {R"(nothing comes from the other player for (\d+) seconds)", NET_SILENCE_MS},
    };
    for (const auto &t : timeouts) {
        std::smatch m;
        std::string flat = std::regex_replace(page, std::regex("\n"), " ");
        ASSERT_TRUE(std::regex_search(flat, m, std::regex(t.pattern))) << t.pattern;
        EXPECT_EQ(t.ms / 1000, std::stoul(m[1])) << t.pattern;
    }
}

TEST(Manual, ExitStatusesComeInOrder)
{
    for (const char *name : {"packaging/krel.6", "packaging/krel-makedat.6"}) {
        std::string statuses = section(source_text(name), "EXIT STATUS");
        ASSERT_NE("", statuses) << name;
        std::regex entry(R"(\.TP\n\.B (\d+)\n)");
        std::vector<int> listed;
        for (auto i = std::sregex_iterator(statuses.begin(), statuses.end(), entry);
             i != std::sregex_iterator(); ++i)
            listed.push_back(std::stoi((*i)[1]));
        EXPECT_GE(listed.size(), 3u) << name;
        EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << name;
        // Every paragraph belongs to a status: none stands between them.
        EXPECT_EQ(std::string::npos, statuses.find("\n.PP\n")) << name;
    }
}

} // namespace
