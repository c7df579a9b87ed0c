// A host that waits and a game in play against strangers on the
// loopback: datagrams too long for ENet and of random bytes, more forged
// connection requests than the host has places, a real connection that never says hello,
// and, as root, datagrams forged with the joiner's own address, port and
// peer number. None of them is taken for the player, none ends the link.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/link.h"
#include "net_loopback.h"

namespace {

using std::chrono::steady_clock;
// Raw datagram bytes, in the order they go on the wire.
typedef std::vector<unsigned char> BYTES;

// The greeting each side hands to open_link. The host passes seed 5 and the joiner leaves it at 0,
// so a joiner that reads 5 afterwards has the host's greeting and not an echo of its own.
NET_HELLO hello(uint32_t seed = 0)
{
    NET_HELLO h;
    h.version = "1.0";
    h.seed = seed;
    return h;
}

// High byte first, as ENet's fields travel: 1234, which is 0x04d2, goes out as 04 d2. Bits above
// the low sixteen are cut off by the casts.
void put16(BYTES *b, unsigned v)
{
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

// The high half goes first, so the whole word is in network order as well.
void put32(BYTES *b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xffff);
}

// A connection request as ENet's enet_host_connect lays it out.
BYTES connect_request(uint32_t connect_id)
{
    BYTES b;
    // A sender that has no peer number yet uses ENet's maximum one. The flag promises two bytes of
    // sent time, so the next field must follow or all the later ones shift.
    put16(&b, ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    put16(&b, 1234);
    b.push_back(ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    // Channel 0xff is where ENet puts its own connection commands. The reliable sequence number
    // after it is 1, the first a new connection uses.
    b.push_back(0xff);
    put16(&b, 1);
    put16(&b, 0); // outgoing peer
    // Both session numbers are 0xff, ENet's mark for no earlier session.
    b.push_back(0xff);
    b.push_back(0xff);
    put32(&b, 1392);  // mtu
    put32(&b, 32768); // window
    // ENet refuses a request whose channel count is outside its limits, so a real count is needed
    // for the request to be considered at all.
    put32(&b, NET_CHANNEL_COUNT);
    // The two zeros are the incoming and outgoing bandwidth, where 0 sets no limit.
    put32(&b, 0);
    put32(&b, 0);
    put32(&b, ENET_PEER_PACKET_THROTTLE_INTERVAL);
    put32(&b, ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    put32(&b, ENET_PEER_PACKET_THROTTLE_DECELERATION);
    // ENet ignores a request that repeats the address, port and connection number of a peer it
    // already has, so callers vary this number.
    put32(&b, connect_id);
    put32(&b, 0);
    return b;
}

// From an ordinary socket bound to from_ip, which on the loopback may be
// any of 127.0.0.0/8.
void send_from(const char *from_ip, int port, const std::vector<BYTES> &datagrams)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // A failed assertion leaves only this helper: the calling test carries on, though it is marked
    // as failed.
    ASSERT_LE(0, fd);
    sockaddr_in from{};
    // The source port stays 0, so the system picks a free one at the bind and each call comes from
    // a socket of its own.
    from.sin_family = AF_INET;
    inet_pton(AF_INET, from_ip, &from.sin_addr);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from)) << from_ip;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // What sendto returns is not looked at, so a datagram the system refuses is passed over
    // without a word.
    for (const BYTES &d : datagrams)
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(fd);
}

// The strangers a waiting host and a game in play both meet.
void strangers(int port)
{
    // The fixed seed makes the junk the same on every call and every run.
    std::mt19937 random(17);
    // 4097 is one byte past the largest datagram ENet receives; the empty and the one-byte ones
    // are too short for its header.
    std::vector<BYTES> junk = {{}, {0}, BYTES(4097, 0x5a), BYTES(5000, 0), BYTES(60000, 0xff)};
    for (int i = 0; i < 50; i++) {
        BYTES b(random() % 1500);
        for (unsigned char &c : b)
            c = static_cast<unsigned char>(random());
        junk.push_back(b);
    }
    send_from("127.0.0.1", port, junk);
    // More than the host has places for, so that some must make way.
    for (uint32_t i = 0; i < 1100; i++) {
        std::string ip = "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        send_from(ip.c_str(), port, {connect_request(0x1000 + i)});
    }
}

// An ENet connection from the loopback that never says the game's hello.
struct SILENT {
    // Owned here and destroyed with the struct; the peer belongs to the host and goes with it.
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    // True once the other side has answered. ENet repeats an unanswered request by itself, so this
    // may be called before the other side's socket is open.
    bool connect(int port)
    {
        host = enet_host_create(nullptr, 1, NET_CHANNEL_COUNT, 0, 0);
        ENetAddress to;
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = static_cast<enet_uint16>(port);
        peer = enet_host_connect(host, &to, NET_CHANNEL_COUNT, 0);
        ENetEvent event;
        auto end = steady_clock::now() + std::chrono::seconds(5);
        while (steady_clock::now() < end)
            if (enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                return true;
        return false;
    }
    // Handles what has arrived without waiting, which also lets ENet send its acknowledgements. A
    // received packet belongs to the caller, hence the destroy.
    void keep_alive()
    {
        ENetEvent event;
        while (host && enet_host_service(host, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    }
    // Destroying the host sends no goodbye, so the other side is not told that this connection has
    // ended.
    ~SILENT()
    {
        if (host)
            enet_host_destroy(host);
    }
};

// The host's side of a game, on a thread, keeping what it was handed.
struct HOST_SIDE {
    // The link and the plain members below belong to the thread while it runs. A test reads them
    // only after finish() has joined it; the atomics may be read at any time.
    NET_LINK link;
    std::thread thread;
    std::atomic<bool> opened{false}, stop{false}, gone{false};
    // -2 until open_link has returned; 1 means that the link is open.
    std::atomic<int> result{-2};
    std::vector<NET_MESSAGE> got;
    uint64_t forged = 0, strangers = 0;

    void start()
    {
        thread = std::thread([this] {
            NET_HELLO theirs;
            std::string problem;
            // The limits here and in play let the thread end by itself even if no joiner comes or
            // the test hangs.
            auto give_up = steady_clock::now() + std::chrono::seconds(20);
            // The callback turns false on stop as well as on the time limit, so finish() can also
            // end a wait for a joiner.
            result = open_link(
                &link, hosting(test_port()), hello(5), &theirs,
                [&] { return !stop && steady_clock::now() < give_up; }, &problem);
            opened = true;
            if (result != 1)
                return;
            auto end = steady_clock::now() + std::chrono::seconds(30);
            while (!stop && steady_clock::now() < end && !link.gone) {
                poll_link(&link, [&](const NET_MESSAGE &m) { got.push_back(m); });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Copied out before close_link, so that the closing cannot alter what the test reads.
            gone = link.gone;
            forged = link.forged_dropped;
            strangers = link.stranger_datagrams;
            close_link(&link, 0);
        });
    }
    // May be called twice, by the test and again by the destructor: the second time the thread is
    // no longer joinable and nothing happens.
    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    // A failed ASSERT leaves the test early, and destroying a thread still joinable would end the
    // whole program. The thread also uses this object, so it must be joined before the members go.
    ~HOST_SIDE()
    {
        finish();
    }
};

// Keeps the joiner's link served for ms milliseconds, since it has no thread of its own and ENet
// works only when called. Messages are discarded; false comes back as soon as poll_link reports
// failure.
bool poll_for(NET_LINK *link, int ms)
{
    auto end = steady_clock::now() + std::chrono::milliseconds(ms);
    while (steady_clock::now() < end) {
        if (!poll_link(link, [](const NET_MESSAGE &) {}))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The order is the point: the silent connection comes first, the flood second and the real joiner
// last. A second flood then meets the game in play.
TEST(NetStrangers, AWaitingHostTakesTheRealJoinerPastAFloodAndASilentConnection)
{
    HOST_SIDE host;
    host.start();
    SILENT silent;
    // The host's socket is open once a connection is answered.
    ASSERT_TRUE(silent.connect(test_port()));
    strangers(test_port());
    silent.keep_alive();

    NET_LINK join_link;
    NET_HELLO theirs;
    std::string problem;
    auto asked = steady_clock::now();
    ASSERT_EQ(1, open_link(&join_link, joining(test_port()), hello(), &theirs, nullptr, &problem))
        << problem;
    auto took = steady_clock::now() - asked;
    EXPECT_EQ(5u, theirs.seed);
    // The time is only printed; no limit is set on it.
    std::printf("joined in %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    strangers(test_port());
    send_message(&join_link, encode_hash(1000, 77), true);
    // Gives the reliable message time to arrive, and to be sent again if lost, before finish()
    // stops the host.
    EXPECT_TRUE(poll_for(&join_link, 500));
    host.finish();
    EXPECT_FALSE(host.gone);
    // Exactly one message: the joiner's came through and no stranger's bytes were handed on as
    // another.
    ASSERT_EQ(1u, host.got.size());
    EXPECT_EQ(77u, host.got[0].hash);
    // The system may drop some of a burst before ENet sees them.
    EXPECT_LE(50u, host.strangers) << "strangers' datagrams in play are counted apart";
    close_link(&join_link, 0);
}

// A raw socket, so that the datagram seems to come from where the
// joiner's do.
bool spoof(const sockaddr_in &from, int port, const BYTES &payload)
{
    // With IPPROTO_RAW the caller writes the IP header itself, source address included. Without
    // the privilege the socket call fails and the result is false.
    int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (fd < 0)
        return false;
    BYTES packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    iphdr *ip = reinterpret_cast<iphdr *>(packet.data());
    ip->version = 4;
    // Counted in 32-bit words: 5 makes the 20 bytes of a header without options. Linux fills in
    // the header's checksum.
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
    // Already in network order, as is the port below, so neither is converted again.
    ip->saddr = from.sin_addr.s_addr;
    ip->daddr = htonl(INADDR_LOOPBACK);
    udphdr *udp = reinterpret_cast<udphdr *>(packet.data() + sizeof(iphdr));
    udp->source = from.sin_port;
    udp->dest = htons(static_cast<uint16_t>(port));
    // Counts the UDP header too: a payload of 10 bytes gives 18 here and 38 for the whole packet.
    // The UDP checksum stays 0, which over IPv4 means that none was made.
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + sizeof(iphdr) + sizeof(udphdr));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to),
                       sizeof to) == static_cast<ssize_t>(packet.size());
    close(fd);
    return sent;
}

// One ENet command from the joiner's peer, as the joiner would send it.
BYTES from_joiner(const NET_LINK &joiner, unsigned command, unsigned channel, unsigned sequence,
                  const BYTES &message)
{
    BYTES b;
    // The peer number fills the low twelve bits and the session number sits above it: peer 3 in
    // session 1 gives 0x1003. No sent-time flag is set, so the command follows directly.
    put16(&b, joiner.peer->outgoingPeerID | joiner.peer->outgoingSessionID << 12);
    b.push_back(static_cast<unsigned char>(command));
    b.push_back(static_cast<unsigned char>(channel));
    put16(&b, sequence);
    // Strips the flags, so that the layout is chosen by the command alone.
    unsigned base = command & ENET_PROTOCOL_COMMAND_MASK;
    // A disconnect carries one word of data and no length or message.
    if (base == ENET_PROTOCOL_COMMAND_DISCONNECT) {
        put32(&b, 0);
        return b;
    }
    // Unreliable and unsequenced commands have a second two-byte number before the length; a
    // reliable one has none.
    if (base != ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
        put16(&b, sequence);
    put16(&b, static_cast<unsigned>(message.size()));
    b.insert(b.end(), message.begin(), message.end());
    return b;
}

// One of ENet's own commands with the joiner's peer number, its body as
// given.
BYTES command_from_joiner(const NET_LINK &joiner, unsigned command, const BYTES &body)
{
    BYTES b;
    put16(&b, joiner.peer->outgoingPeerID | joiner.peer->outgoingSessionID << 12);
    b.push_back(static_cast<unsigned char>(command | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    b.push_back(0xff);
    put16(&b, 77);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Builds a command body out of 32-bit fields: {1, 1} gives eight bytes, 00 00 00 01 twice.
BYTES words(std::initializer_list<uint32_t> values)
{
    BYTES b;
    for (uint32_t v : values)
        put32(&b, v);
    return b;
}

TEST(NetStrangers, DatagramsForgedWithTheJoinersAddressAreDroppedAndCounted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "forging a source address needs a raw socket";
    HOST_SIDE host;
    host.start();
    NET_LINK join_link;
    NET_HELLO theirs;
    std::string problem;
    auto end = steady_clock::now() + std::chrono::seconds(5);
    int result = -1;
    // The host's thread may not have opened its socket yet, so a failed attempt is repeated for up
    // to five seconds.
    while (result != 1 && steady_clock::now() < end) {
        result = open_link(&join_link, joining(test_port()), hello(), &theirs, nullptr, &problem);
        if (result != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(1, result) << problem;
    sockaddr_in me{};
    socklen_t size = sizeof me;
    ASSERT_EQ(0, getsockname(join_link.host->socket, reinterpret_cast<sockaddr *>(&me), &size));
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(poll_for(&join_link, 200));

    const unsigned UNSEQUENCED =
        ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED | ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED;
    const unsigned RELIABLE =
        ENET_PROTOCOL_COMMAND_SEND_RELIABLE | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    NET_INPUTS left_and_fire;
    left_and_fire.first = 1;
    left_and_fire.controls.assign(1000, 0x11);
    BYTES forged_inputs = encode_inputs(left_and_fire);
    // Each hash in this test has its own value, so the list at the end tells which datagram got
    // through.
    BYTES forged_hash = encode_hash(1000, 666);
    BYTES wrong_tag = forged_hash;
    // Adds as many bytes as a seal takes, so it is the tag's content that is wrong and not its
    // length.
    wrong_tag.resize(forged_hash.size() + NET_SEAL_BYTES, 0x42);
    // A message the joiner did seal, heard once and then played back.
    BYTES genuine = seal_message(&join_link.seal, CHANNEL_INPUTS, encode_hash(2000, 888));
    // The last number the joiner used on this channel. The forged datagram takes the one after it,
    // which ENet would accept as next in order.
    uint16_t next_reliable =
        join_link.peer->channels[CHANNEL_RELIABLE].outgoingReliableSequenceNumber;
    // The unsequenced cases have group numbers 1 to 4, because ENet itself drops a group it has
    // already seen. The replay therefore goes out as 4, not again as 3.
    const struct {
        const char *what;
        BYTES datagram;
    } cases[] = {
        {"unsealed inputs", from_joiner(join_link, UNSEQUENCED, CHANNEL_INPUTS, 1, forged_inputs)},
        {"unsealed, unreliable", from_joiner(join_link, ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE,
                                             CHANNEL_INPUTS, 1, forged_inputs)},
        {"a wrong tag", from_joiner(join_link, UNSEQUENCED, CHANNEL_INPUTS, 2, wrong_tag)},
        {"reliable, next in sequence",
         from_joiner(join_link, RELIABLE, CHANNEL_RELIABLE, next_reliable + 1u, forged_hash)},
        {"ENet's goodbye", from_joiner(join_link, ENET_PROTOCOL_COMMAND_DISCONNECT, 0xff, 0, {})},
        {"the genuine one", from_joiner(join_link, UNSEQUENCED, CHANNEL_INPUTS, 3, genuine)},
        {"the genuine one again", from_joiner(join_link, UNSEQUENCED, CHANNEL_INPUTS, 4, genuine)},
        // ENet's own commands that only a stranger sends in play: a
        // bandwidth of a byte a second or a throttle that falls at once
        // would have ENet drop the host's controls.
        {"a new connection", connect_request(0x4242)},
        {"a connection's answer",
         command_from_joiner(join_link, ENET_PROTOCOL_COMMAND_VERIFY_CONNECT,
                             words({0, 1392, 32768, 2, 0, 0, 5000, 2, 2, 0}))},
        {"a bandwidth limit",
         command_from_joiner(join_link, ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT, words({1, 1}))},
        {"a throttle", command_from_joiner(join_link, ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE,
                                           words({1, 0, ENET_PEER_PACKET_THROTTLE_SCALE}))},
        {"a fragment", command_from_joiner(join_link, ENET_PROTOCOL_COMMAND_SEND_FRAGMENT,
                                           [] {
                                               BYTES b;
                                               // The first four bytes of an eight-byte message in
                                               // two fragments: start sequence 9 and length 4, then
                                               // count 2, number 0, total 8, offset 0 and the data.
                                               // The second fragment never comes.
                                               put16(&b, 9);
                                               put16(&b, 4);
                                               BYTES rest = words({2, 0, 8, 0, 0x11111111});
                                               b.insert(b.end(), rest.begin(), rest.end());
                                               return b;
                                           }())},
    };
    // The pause after each datagram gives the host time to handle it, and a link that ends is
    // reported under the case that ended it.
    for (const auto &c : cases) {
        EXPECT_TRUE(spoof(me, test_port(), c.datagram)) << c.what;
        ASSERT_TRUE(poll_for(&join_link, 50)) << c.what;
    }
    // Had ENet accepted the forged reliable datagram, a genuine one with the same number would be
    // discarded as a repeat, and 999 would be missing below.
    send_message(&join_link, encode_hash(3000, 999), true);
    ASSERT_TRUE(poll_for(&join_link, 500));
    host.finish();
    EXPECT_FALSE(host.gone) << "a forged goodbye ended the game";
    std::vector<uint64_t> hashes;
    for (const NET_MESSAGE &m : host.got) {
        EXPECT_NE(MSG_INPUTS, m.kind) << "forged controls were played";
        if (m.kind == MSG_HASH)
            hashes.push_back(m.hash);
    }
    // 888 once means that the genuine message was taken and its replay was not; 666 would be the
    // forged hash.
    EXPECT_EQ((std::vector<uint64_t>{888, 999}), hashes);
    // Twelve datagrams were sent, and only the first copy of the genuine one is not counted.
    EXPECT_EQ(11u, host.forged) << "every forged datagram and the replay, counted";
    close_link(&join_link, 0);
}

} // namespace
