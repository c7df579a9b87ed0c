// Talking to the home router about one forwarded UDP port: NAT-PMP
// (libnatpmp) first, whose waits are this file's own, then UPnP IGD
// (miniupnpc). Only the default gateway is spoken to; a UPnP device
// elsewhere on the network is ignored. Each call blocks, and the library's
// waits are not all bounded, so only the port keeper process calls these,
// under an alarm.
#ifndef KREL_PORTMAP_ROUTER_H
#define KREL_PORTMAP_ROUTER_H

#include <string>

enum ROUTER_ANSWER {
    ROUTER_MAPPED,  // forwarded; external address and port known
    ROUTER_NONE,    // no router answered
    ROUTER_REFUSED, // a router answered but would not forward the port
    ROUTER_PRIVATE  // the router's own outside address is not public
};

enum ROUTER_METHOD { METHOD_NONE, METHOD_NATPMP, METHOD_UPNP };

struct ROUTER {
    int method = METHOD_NONE;
    std::string gateway;      // the default route's router, dotted
    std::string lan_address;  // this machine's address towards it
    std::string external;     // the router's outside address
    int port = 0;             // ours, on this machine
    int external_port = 0;    // the router's, as mapped
    int lease_s = 0;          // how long the router keeps it
    std::string control_url;  // UPnP: where the mapping is asked for
    std::string service_type; // UPnP: the WAN connection service
};

// Finds the gateway and this machine's address towards it, sending
// nothing; false when there is no default route.
bool find_gateway(ROUTER *router);

// Asks the gateway to forward UDP port to this machine for lease_s
// seconds; fills the rest of *router on ROUTER_MAPPED or ROUTER_PRIVATE.
// asking is called before each request that may make a mapping.
int ask_router(ROUTER *router, int port, int lease_s, void (*asking)());

// Asks again for the same mapping, so that its lease starts over.
bool renew_router(const ROUTER *router, int lease_s);

// Takes the mapping away.
void remove_from_router(const ROUTER *router);

// Whether an IPv4 address in dotted form could be reached from the
// internet: not private, shared, loopback, link-local, documentation,
// multicast or reserved.
bool public_ipv4(const std::string &dotted);

#endif
