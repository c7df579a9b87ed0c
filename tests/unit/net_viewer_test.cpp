// A host, its player and viewers in one process over the loopback: the
// host and the player each on a thread of their own, polling, while the
// test's viewers join and watch.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "net/link.h"
#include "net_loopback.h"

namespace {

using std::chrono::steady_clock;

int test_port()
{
    return 20000 + getpid() % 20000;
}

NET_HELLO hello(const std::string &version, unsigned char role = ROLE_PLAYER)
{
    NET_HELLO h;
    h.version = version;
    h.data_hash = 42;
    h.seed = 1234;
    h.role = role;
    return h;
}

// A host in play with its player: the host streams what the test puts in
// its recording, and keeps every message that reaches its game.
class HostedGame {
  public:
    HostedGame()
    {
        std::promise<int> hosted;
        host_thread_ = std::thread([&] {
            NET_HELLO theirs;
            std::string problem;
            int result =
                open_link(&host_, hosting(test_port()), hello("1.0"), &theirs, nullptr, &problem);
            hosted.set_value(result);
            if (result != 1)
                return;
            auto said = steady_clock::now();
            while (!stop_) {
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    host_.stream = &stream_;
                    keep_talking(&host_, &said);
                    if (!poll_link(&host_, [&](const NET_MESSAGE &m) { heard_.push_back(m); }))
                        player_lost_ = true;
                    stream_to_viewers(&host_);
                    viewers_ = host_.viewers.size();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::lock_guard<std::mutex> hold(lock_);
            close_link(&host_, 2000);
        });
        player_thread_ = std::thread([&] {
            NET_HELLO theirs;
            std::string problem;
            if (open_link(&player_, joining(test_port()), hello("1.0"), &theirs, nullptr,
                          &problem) != 1)
                return;
            auto said = steady_clock::now();
            while (!stop_ && poll_link(&player_, [](const NET_MESSAGE &) {})) {
                keep_talking(&player_, &said);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close_link(&player_, 0);
        });
        opened_ = hosted.get_future().get();
    }
    ~HostedGame()
    {
        stop();
    }

    bool opened() const
    {
        return opened_ == 1;
    }
    void add(const std::vector<unsigned char> &bytes)
    {
        std::lock_guard<std::mutex> hold(lock_);
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    }
    std::vector<unsigned char> stream()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return stream_;
    }
    size_t viewers() const
    {
        return viewers_;
    }
    // What reached the host's game: its player's hashes, and nothing else.
    std::vector<NET_MESSAGE> heard()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return heard_;
    }
    bool player_lost() const
    {
        return player_lost_;
    }
    // The host ends the game, saying goodbye to everyone.
    void stop()
    {
        stop_ = true;
        if (host_thread_.joinable())
            host_thread_.join();
        if (player_thread_.joinable())
            player_thread_.join();
    }

  private:
    // A hash every 200 ms, so that neither side falls silent.
    static void keep_talking(NET_LINK *link, steady_clock::time_point *said)
    {
        if (steady_clock::now() - *said < std::chrono::milliseconds(200))
            return;
        *said = steady_clock::now();
        send_message(link, encode_hash(1000, 7), true);
    }

    NET_LINK host_, player_;
    std::vector<unsigned char> stream_;
    std::vector<NET_MESSAGE> heard_;
    std::mutex lock_;
    std::atomic<bool> stop_{false}, player_lost_{false};
    std::atomic<size_t> viewers_{0};
    std::thread host_thread_, player_thread_;
    int opened_ = 0;
};

struct WATCHED {
    std::vector<unsigned char> bytes;
    bool out_of_order = false;
    bool goodbye = false;
};

int open_viewer(NET_LINK *link, const std::string &version, std::string *problem)
{
    NET_HELLO theirs;
    return open_link(link, joining(test_port()), hello(version, ROLE_VIEWER), &theirs, nullptr,
                     problem);
}

// Polls until condition holds, at most limit_ms; whether it held.
bool watch_until(NET_LINK *link, WATCHED *got, const std::function<bool()> &condition, int limit_ms)
{
    auto end = steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (steady_clock::now() < end) {
        poll_link(link, [&](const NET_MESSAGE &m) {
            if (m.kind == MSG_LEAVE)
                got->goodbye = true;
            if (m.kind != MSG_STREAM)
                return;
            got->out_of_order = got->out_of_order || m.offset != got->bytes.size();
            got->bytes.insert(got->bytes.end(), m.bytes.begin(), m.bytes.end());
        });
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
    return bytes;
}

// Two viewers, one of them late: each gets the recording from its first
// byte, in order, as it grows, paced rather than all at once, and the rest
// and a goodbye when the host ends. What they send never reaches the game.
TEST(NetViewer, ViewersGetTheWholeRecordingPacedAndChangeNothing)
{
    HostedGame game;
    ASSERT_TRUE(game.opened());
    const size_t FIRST = 48 * 1024;
    game.add(pattern(FIRST, 1));

    NET_LINK early, late;
    WATCHED early_got, late_got;
    std::string problem;
    ASSERT_EQ(1, open_viewer(&early, "1.0", &problem)) << problem;
    auto joined = steady_clock::now();
    ASSERT_TRUE(watch_until(
        &early, &early_got, [&] { return early_got.bytes.size() >= FIRST; }, 20000));
    // The catching up goes at 16 KB a second, after a burst of 4 KB.
    EXPECT_GE(steady_clock::now() - joined, std::chrono::milliseconds(2000))
        << "the whole recording went at once";

    NET_INPUTS forged;
    forged.first = 1;
    forged.controls = {0x1f, 0x1f};
    send_message(&early, encode_inputs(forged), false);
    send_message(&early, encode_pause(100), true);
    send_message(&early, encode_resume(100), true);

    game.add(pattern(3000, 2));
    ASSERT_EQ(1, open_viewer(&late, "1.0", &problem)) << problem;
    EXPECT_TRUE(watch_until(
        &late, &late_got, [&] { return game.viewers() == 2; }, 5000));
    game.add(pattern(500, 3));
    size_t total = FIRST + 3500;
    ASSERT_TRUE(watch_until(
        &late, &late_got, [&] { return late_got.bytes.size() >= total; }, 20000));
    ASSERT_TRUE(watch_until(
        &early, &early_got, [&] { return early_got.bytes.size() >= total; }, 20000));

    // Bytes that came after the last look go with the goodbye.
    game.add(pattern(700, 4));
    game.stop();
    ASSERT_TRUE(watch_until(
        &early, &early_got, [&] { return early_got.goodbye; }, 5000));
    ASSERT_TRUE(watch_until(
        &late, &late_got, [&] { return late_got.goodbye; }, 5000));
    std::vector<unsigned char> stream = game.stream();
    for (WATCHED *got : {&early_got, &late_got}) {
        EXPECT_FALSE(got->out_of_order);
        EXPECT_TRUE(got->bytes == stream) << got->bytes.size() << " bytes of " << stream.size();
    }
    std::vector<NET_MESSAGE> heard = game.heard();
    EXPECT_FALSE(heard.empty());
    for (const NET_MESSAGE &m : heard)
        EXPECT_EQ(MSG_HASH, m.kind) << "a viewer's message reached the game";
    EXPECT_FALSE(game.player_lost());
    close_link(&early, 0);
    close_link(&late, 0);
}

// A viewer of another game hears what differs; one before the game has
// begun hears that; the game itself takes no notice of either.
TEST(NetViewer, AViewerOfAnotherGameOrTooEarlyIsToldWhy)
{
    NET_LINK too_early;
    std::string problem;
    NET_LINK host_link;
    std::atomic<int> hosted{0};
    std::thread host([&] {
        NET_HELLO theirs;
        std::string host_problem;
        hosted = open_link(&host_link, hosting(test_port()), hello("1.0"), &theirs, nullptr,
                           &host_problem);
        close_link(&host_link, 0);
    });
    EXPECT_EQ(-1, open_viewer(&too_early, "1.0", &problem));
    EXPECT_EQ("krel: the game at 127.0.0.1:" + std::to_string(test_port()) +
                  " has not begun: watch once both players are in",
              problem);
    NET_LINK player;
    NET_HELLO theirs;
    ASSERT_EQ(1, open_link(&player, joining(test_port()), hello("1.0"), &theirs, nullptr, &problem))
        << problem;
    host.join();
    EXPECT_EQ(1, hosted.load()) << "the viewer was taken for the player";
    close_link(&player, 0);

    HostedGame game;
    ASSERT_TRUE(game.opened());
    NET_LINK other;
    EXPECT_EQ(-1, open_viewer(&other, "2.0", &problem));
    EXPECT_EQ("krel: the game at 127.0.0.1:" + std::to_string(test_port()) +
                  " differs: version 1.0, this one 2.0",
              problem);
    EXPECT_EQ(0u, game.viewers());
    EXPECT_FALSE(game.player_lost());
}

} // namespace
