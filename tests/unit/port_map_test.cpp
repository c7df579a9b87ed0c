// Which outside addresses a router may give that the internet can reach:
// a private one means a second router beyond the first, where a mapping
// on the first reaches nobody.
#include <gtest/gtest.h>

#include "portmap/router.h"

TEST(PortMap, OnlyPublicAddressesCountAsTheRoutersOutside)
{
    const struct {
        const char *address;
        bool reachable;
    } cases[] = {
        {"11.64.0.1", true},        {"8.8.8.8", true},         {"9.255.255.255", true},
        {"10.0.0.0", false},        {"10.255.255.255", false}, {"11.0.0.0", true},
        {"100.63.255.255", true},   {"100.64.0.0", false},     {"100.127.255.255", false},
        {"100.128.0.0", true},      {"127.0.0.1", false},      {"169.254.3.4", false},
        {"172.15.255.255", true},   {"172.16.0.0", false},     {"172.31.255.255", false},
        {"172.32.0.0", true},       {"192.168.1.20", false},   {"192.169.0.1", true},
        {"192.0.2.1", false},       {"198.18.0.1", false},     {"198.19.255.255", false},
        {"198.20.0.0", true},       {"198.51.100.7", false},   {"203.0.113.7", false},
        {"203.0.114.1", true},      {"223.255.255.255", true}, {"224.0.0.1", false},
        {"255.255.255.255", false}, {"0.0.0.0", false},        {"", false},
        {"10.1.0", false},          {"1.2.3.4 ", false},       {"::1", false},
        {"300.1.1.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.reachable, public_ipv4(c.address)) << "'" << c.address << "'";
}
