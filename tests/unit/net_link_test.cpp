// Two ends of a link in one process, over the loopback: the host on a
// thread of its own while the test joins.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/link.h"
#include "net_loopback.h"

namespace {

using std::chrono::steady_clock;

// Tests run as processes of their own, possibly at once.
NET_HELLO hello(const std::string &version, uint32_t seed = 0)
{
    NET_HELLO h;
    h.version = version;
    // The same on both sides, so that a refusal in these tests comes from the version.
    h.data_hash = 42;
    // Joiners leave this at 0, so another value in their reply must have come from the host.
    h.seed = seed;
    return h;
}

// Everything open_link reports, in one value that a thread can hand over. The tests expect result
// 1 for an open link, 0 when the caller gave up waiting and -1 for a failure, with the reason in
// problem.
struct OPENED {
    int result = 0;
    NET_HELLO theirs;
    std::string problem;
};

// Opens a link and gathers the outcome. waiting is asked again and again during the wait and ends
// it by returning false; without one the wait runs until open_link itself gives up.
OPENED open(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine,
            const NET_WAITING &waiting = nullptr)
{
    OPENED opened;
    opened.result = open_link(link, address, mine, &opened.theirs, waiting, &opened.problem);
    return opened;
}

// Polls until condition holds, at most limit_ms; whether it held.
bool poll_until(
    NET_LINK *link, const std::function<bool()> &condition, int limit_ms,
    const std::function<void(const NET_MESSAGE &)> &handle = [](const NET_MESSAGE &) {})
{
    auto end = steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (steady_clock::now() < end) {
        // Polled before the condition is looked at, so that a message handled in this round counts
        // at once.
        poll_link(link, handle);
        if (condition())
            return true;
        // A short sleep leaves the processor to the other end's thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Sends raw UDP to a port on the loopback, past ENet, so the bytes arrive as a stranger's would.
// It returns void because ASSERT_LE leaves the function with a plain return.
void send_datagrams(int port, const std::vector<std::vector<unsigned char>> &datagrams)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_LE(0, fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const auto &d : datagrams)
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(fd);
}

TEST(NetLink, JoinerGetsTheHostsSeedAndMessagesFlowBothWays)
{
    NET_LINK host_link;
    // Carries the host's verdict to the test thread, which must not call get_future().get() before
    // a value is certain to come.
    std::promise<bool> ready;
    std::vector<NET_MESSAGE> host_got;
    std::thread host([&] {
        OPENED o = open(&host_link, hosting(test_port()), hello("1.0", 777));
        // Set before the early return below, so that the test is not left waiting when the host
        // fails to open.
        ready.set_value(o.result == 1 && o.theirs.version == "1.0");
        if (o.result != 1)
            return;
        send_message(&host_link, encode_hash(1000, 5), true);
        auto end = steady_clock::now() + std::chrono::seconds(5);
        // Ends with the first message or after five seconds, so a lost message fails the test
        // instead of hanging it.
        while (host_got.empty() && steady_clock::now() < end) {
            poll_link(&host_link, [&](const NET_MESSAGE &m) { host_got.push_back(m); });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Sent after the loop, so the joiner's inputs are in before the host leaves.
        send_message(&host_link, encode_leave(LEAVE_QUIT), true);
        close_link(&host_link);
    });
    NET_LINK join_link;
    OPENED o = open(&join_link, joining(test_port()), hello("1.0"));
    ASSERT_EQ(1, o.result) << o.problem;
    // The joiner offered 0; 777 shows that it was given the host's seed.
    EXPECT_EQ(777u, o.theirs.seed);
    EXPECT_TRUE(ready.get_future().get());

    NET_INPUTS inputs;
    inputs.first = 9;
    inputs.controls = {1, 2, 3};
    send_message(&join_link, encode_inputs(inputs), false);
    std::vector<NET_MESSAGE> got;
    EXPECT_TRUE(poll_until(
        &join_link, [&] { return !got.empty(); }, 3000,
        [&](const NET_MESSAGE &m) { got.push_back(m); }));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(MSG_HASH, got[0].kind);
    EXPECT_EQ(5u, got[0].hash);
    // The host leaves once it has the inputs: its sealed goodbye, then
    // ENet's once that is acknowledged.
    auto left_at = steady_clock::now();
    EXPECT_TRUE(poll_until(
        &join_link, [&] { return join_link.gone; }, 3000))
        << "the host's leaving went unnoticed";
    // A leaving found by timeout would take at least NET_SILENCE_MS, so a shorter time shows that
    // the goodbye itself arrived.
    EXPECT_LT(steady_clock::now() - left_at, std::chrono::milliseconds(NET_SILENCE_MS))
        << "noticed only as silence";
    // host_got is filled by the other thread without a lock, so it may be read once that thread
    // has ended.
    host.join();
    ASSERT_EQ(1u, host_got.size());
    EXPECT_EQ(MSG_INPUTS, host_got[0].kind);
    EXPECT_EQ(inputs.controls, host_got[0].inputs.controls);
    EXPECT_GT(join_link.bytes_sent, 0u);
    close_link(&join_link);
}

// Each side must fail by itself and name the other's version first, then its own, so the two
// messages mirror each other.
TEST(NetLink, BothSidesNameADifferentGame)
{
    NET_LINK host_link;
    OPENED host_side;
    std::thread host([&] { host_side = open(&host_link, hosting(test_port()), hello("1.0", 1)); });
    NET_LINK join_link;
    OPENED join_side = open(&join_link, joining(test_port()), hello("2.5"));
    // host_side is written by the thread and must not be read before this.
    host.join();
    EXPECT_EQ(-1, join_side.result);
    EXPECT_EQ(-1, host_side.result);
    EXPECT_EQ("krel: the other player's game differs: version 1.0, this one 2.5",
              join_side.problem);
    EXPECT_EQ("krel: the other player's game differs: version 2.5, this one 1.0",
              host_side.problem);
}

TEST(NetLink, NobodyAtTheAddressEndsTheWaitInTime)
{
    // No host is started here, so the joiner has to end the wait by itself.
    NET_LINK link;
    auto started = steady_clock::now();
    OPENED o = open(&link, joining(test_port()), hello("1.0"));
    EXPECT_EQ(-1, o.result);
    EXPECT_EQ("krel: nobody answered at 127.0.0.1:" + std::to_string(test_port()), o.problem);
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(NetLink, GivingUpWhileWaitingClosesQuietly)
{
    NET_LINK link;
    int calls = 0;
    // Returns true four times and false on the fifth call. Giving up is the player's choice, so it
    // gives 0 and no message, unlike the -1 of a failure.
    OPENED o = open(&link, hosting(test_port()), hello("1.0"), [&] { return ++calls < 5; });
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("", o.problem);
    EXPECT_EQ(nullptr, link.host);
    // The port is free again for the next game.
    calls = 0;
    // If the first call still held the port, this one would fail with -1 instead of reaching its
    // waiting function and giving 0.
    EXPECT_EQ(0,
              open(&link, hosting(test_port()), hello("1.0"), [&] { return ++calls < 2; }).result);
}

// Strangers' datagrams before and during the game, and a third player,
// leave the two players' link as it was.
TEST(NetLink, GarbageAndAThirdJoinerChangeNothing)
{
    NET_LINK host_link;
    // These three are used by both threads while the host is still running, so they have to be
    // atomic.
    std::atomic<bool> done{false};
    std::atomic<int> host_inputs{0};
    std::atomic<bool> host_ok{false};
    std::thread host([&] {
        if (open(&host_link, hosting(test_port()), hello("1.0", 3)).result != 1)
            return;
        host_ok = true;
        // Bounds the loop in case the test never sets done.
        auto end = steady_clock::now() + std::chrono::seconds(20);
        while (!done && steady_clock::now() < end && !host_link.gone) {
            // Adds 1 for a message of inputs and 0 for other kinds.
            poll_link(&host_link,
                      [&](const NET_MESSAGE &m) { host_inputs += m.kind == MSG_INPUTS; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close_link(&host_link);
    });
    // Lengths from nothing at all to 1400 bytes, sent once before the joiner comes and once during
    // the game.
    std::vector<std::vector<unsigned char>> garbage = {
        {},
        {0},
        {0xff, 0xff, 0xff, 0xff},
        std::vector<unsigned char>(1400, 0xab),
        {0x80, 0x00, 0x00, 0x00, 0x82, 0xff, 0x00, 0x01}, // looks like an ENet command header
    };
    send_datagrams(test_port(), garbage);
    NET_LINK join_link;
    OPENED o = open(&join_link, joining(test_port()), hello("1.0"));
    ASSERT_EQ(1, o.result) << o.problem;
    send_datagrams(test_port(), garbage);

    NET_LINK third;
    // The host is past open_link by now and just polls, so the refusal has to come out of its
    // poll_link calls.
    OPENED refused = open(&third, joining(test_port()), hello("1.0"));
    EXPECT_EQ(-1, refused.result);
    EXPECT_EQ("krel: the game at 127.0.0.1:" + std::to_string(test_port()) +
                  " has its two players already",
              refused.problem);

    // Sent after the garbage and the refusal, to show that the first joiner's link still carries
    // messages to the host.
    send_message(&join_link, encode_inputs(NET_INPUTS{}), true);
    EXPECT_TRUE(poll_until(
        &join_link, [&] { return host_inputs > 0; }, 3000));
    EXPECT_FALSE(join_link.gone);
    EXPECT_TRUE(host_ok);
    // Lets the host leave its loop; joining the thread without it would wait out the 20 seconds.
    done = true;
    host.join();
    close_link(&join_link);
}

// The host's end stays open but is not polled, so the joiner gets no goodbye and can tell by the
// silence alone.
TEST(NetLink, SilenceCountsAsALostConnection)
{
    NET_LINK host_link;
    std::thread host([&] {
        // Connects, then never services the link again until the end.
        open(&host_link, hosting(test_port()), hello("1.0"));
    });
    NET_LINK join_link;
    OPENED o = open(&join_link, joining(test_port()), hello("1.0"));
    // Once the thread has ended nothing services host_link, and the silence begins.
    host.join();
    ASSERT_EQ(1, o.result) << o.problem;
    auto started = steady_clock::now();
    // Waits longer than the bound checked next, so that a late notice is told apart from none.
    EXPECT_TRUE(poll_until(
        &join_link, [&] { return join_link.gone; }, NET_SILENCE_MS + 3000));
    EXPECT_LT(steady_clock::now() - started, std::chrono::milliseconds(NET_SILENCE_MS + 1000));
    close_link(&join_link);
    close_link(&host_link, 0);
}

// An address is a name with an optional port from 1 to 65535; without a colon the default port is
// used. The host and port of refused rows are placeholders and are not compared.
TEST(NetLink, JoinAddressesAndPorts)
{
    const struct {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"example", true, "example", NET_DEFAULT_PORT},
        {"10.1.2.3:5000", true, "10.1.2.3", 5000},
        {"h:65535", true, "h", 65535},
        {"h:1", true, "h", 1},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:", false, "", 0},
        {"h:12a", false, "", 0},
        {":5000", false, "", 0},
        {"", false, "", 0},
        // IPv6 is refused, not read as a machine called ':' or '[::1]'.
        {"::1", false, "", 0},
        {"fe80::1:28100", false, "", 0},
        {"[::1]:28100", false, "", 0},
        {"[10.0.0.1]", false, "", 0},
    };
    for (const auto &c : cases) {
        // New for each row, so that a message or address from the row before cannot satisfy the
        // checks.
        NET_ADDRESS address;
        std::string problem;
        EXPECT_EQ(c.ok, parse_join_address(c.text, &address, &problem)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.host, address.host) << c.text;
            EXPECT_EQ(c.port, address.port) << c.text;
        } else {
            // A refusal has to come with a reason.
            EXPECT_NE("", problem) << c.text;
        }
    }
}

} // namespace
