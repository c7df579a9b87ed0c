// The authenticator between two games: what one seals the other opens,
// and nothing else gets through.
#include <gtest/gtest.h>

#include "net/seal.h"

namespace {

struct PAIR {
    NET_SEAL host, joiner;
};

PAIR agreed()
{
    NET_KEYPAIR host_keys, joiner_keys;
    EXPECT_TRUE(make_keypair(&host_keys));
    EXPECT_TRUE(make_keypair(&joiner_keys));
    PAIR p;
    EXPECT_TRUE(start_seal(&p.host, true, host_keys, joiner_keys.public_key));
    EXPECT_TRUE(start_seal(&p.joiner, false, joiner_keys, host_keys.public_key));
    return p;
}

bool opens(NET_SEAL *seal, int channel, const std::vector<unsigned char> &bytes,
           std::vector<unsigned char> *message = nullptr)
{
    size_t size = 0;
    if (!open_sealed(seal, channel, bytes.data(), bytes.size(), &size))
        return false;
    if (message)
        message->assign(bytes.begin(), bytes.begin() + static_cast<long>(size));
    return true;
}

TEST(NetSeal, EachSideOpensWhatTheOtherSealsInBothDirections)
{
    PAIR p = agreed();
    std::vector<unsigned char> message = {2, 9, 0, 0, 0, 1, 1};
    std::vector<unsigned char> sealed = seal_message(&p.joiner, 1, message);
    EXPECT_EQ(message.size() + NET_SEAL_BYTES, sealed.size());
    std::vector<unsigned char> got;
    EXPECT_TRUE(opens(&p.host, 1, sealed, &got));
    EXPECT_EQ(message, got);
    EXPECT_TRUE(opens(&p.joiner, 0, seal_message(&p.host, 0, {6})));
    EXPECT_TRUE(opens(&p.joiner, 0, seal_message(&p.host, 0, {})));
    // A side cannot open its own messages: each direction has its key.
    EXPECT_FALSE(opens(&p.joiner, 1, seal_message(&p.joiner, 1, message)));
}

TEST(NetSeal, ChangedReplayedMovedOrForeignMessagesAreRefused)
{
    PAIR p = agreed();
    PAIR stranger = agreed();
    std::vector<unsigned char> message = {2, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 200, 0x11};
    std::vector<unsigned char> sealed = seal_message(&p.joiner, 1, message);

    for (size_t i = 0; i < sealed.size(); i++) {
        std::vector<unsigned char> changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_FALSE(opens(&p.host, 1, changed)) << "byte " << i;
    }
    std::vector<unsigned char> cut(sealed.begin(), sealed.end() - 1);
    std::vector<unsigned char> longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(opens(&p.host, 1, cut));
    EXPECT_FALSE(opens(&p.host, 1, longer));
    EXPECT_FALSE(opens(&p.host, 1, std::vector<unsigned char>(NET_SEAL_BYTES - 1, 0)));
    EXPECT_FALSE(opens(&p.host, 0, sealed)) << "moved to the other channel";
    EXPECT_FALSE(opens(&p.host, 1, seal_message(&stranger.joiner, 1, message))) << "another key";
    NET_SEAL not_agreed;
    EXPECT_FALSE(opens(&not_agreed, 1, sealed));

    EXPECT_TRUE(opens(&p.host, 1, sealed));
    EXPECT_FALSE(opens(&p.host, 1, sealed)) << "the same message again";
    bool fresh = true;
    EXPECT_TRUE(seal_is_authentic(&p.host, 1, sealed.data(), sealed.size(), &fresh));
    EXPECT_FALSE(fresh);

    // An older message that comes after a newer one is a replay too; the
    // other channel counts on its own.
    std::vector<unsigned char> older = seal_message(&p.joiner, 1, message);
    std::vector<unsigned char> newer = seal_message(&p.joiner, 1, message);
    EXPECT_TRUE(opens(&p.host, 1, newer));
    EXPECT_FALSE(opens(&p.host, 1, older));
    EXPECT_TRUE(opens(&p.host, 0, seal_message(&p.joiner, 0, message)));
}

// Only the counter's low half is on the wire: past its wrap every message
// still opens, some lost on the way, and one from long before does not.
TEST(NetSeal, CountersCarryOnPastTheirLowHalf)
{
    PAIR p = agreed();
    std::vector<unsigned char> old_one = seal_message(&p.joiner, 1, {3, 1, 2});
    EXPECT_TRUE(opens(&p.host, 1, old_one));
    for (int n = 0; n < 70000; n++) {
        std::vector<unsigned char> sealed = seal_message(&p.joiner, 1, {3, 1, 2});
        if (n % 7 != 3) {
            ASSERT_TRUE(opens(&p.host, 1, sealed)) << n;
        }
    }
    EXPECT_FALSE(opens(&p.host, 1, old_one));
}

TEST(NetSeal, AnUnusableKeyIsRefused)
{
    NET_KEYPAIR mine;
    ASSERT_TRUE(make_keypair(&mine));
    unsigned char zero[NET_KEY_BYTES] = {};
    NET_SEAL seal;
    EXPECT_FALSE(start_seal(&seal, true, mine, zero));
    EXPECT_FALSE(seal.ready);
}

} // namespace
