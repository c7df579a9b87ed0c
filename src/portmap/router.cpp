/*
 * Gets one UDP port forwarded by the default gateway, then keeps or removes that forwarding. The
 * gateway and local address are read from the kernel first, because every later request is built
 * from them. Asking tries NAT-PMP and falls back to UPnP, and either path records in the shared
 * ROUTER the method, ports and lease it obtained. Renewal and removal act on that record alone, so
 * they do nothing unless an earlier request was mapped. Both asking paths learn the router's
 * outside address before requesting a mapping, and stop there when that address is not public.
 */
#include "portmap/router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>

namespace {

// NAT-PMP answers within milliseconds where a router speaks it; the
// library retries at 250, 500 and 1000 ms, so this gives three tries.
const int NATPMP_WAIT_MS = 1800;
// How long each of miniupnpc's searches for a device listens.
const int DISCOVER_MS = 1000;

// A NAT-PMP answer of the kind asked for, within wait_ms; anything else
// from the router is passed over. 0, a library error, or NATPMP_TRYAGAIN
// when nothing usable came in time.
int natpmp_answer(natpmp_t *session, int type, natpmpresp_t *answer, int wait_ms)
{
    using namespace std::chrono;
    // The steady clock keeps the deadline right even if the system time is changed while waiting.
    steady_clock::time_point end = steady_clock::now() + milliseconds(wait_ms);
    for (;;) {
        auto left = duration_cast<microseconds>(end - steady_clock::now()).count();
        if (left <= 0)
            return NATPMP_TRYAGAIN;
        timeval retry;
        if (getnatpmprequesttimeout(session, &retry) < 0)
            return NATPMP_ERR_GETTIMEOFDAYERR;
        long long wait = static_cast<long long>(retry.tv_sec) * 1000000 + retry.tv_usec;
        // The library's next retry can lie beyond our deadline: with 50 ms left and a retry due in
        // 2 s, the wait is cut to 50 ms.
        if (wait > left)
            wait = left;
        timeval step = {static_cast<time_t>(wait / 1000000),
                        static_cast<suseconds_t>(wait % 1000000)};
        // The set is rebuilt on each turn because select overwrites it.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(session->s, &readable);
        // The result is not needed: the next call reads a reply if one has come and otherwise
        // resends once the library's retry time has passed.
        select(session->s + 1, &readable, nullptr, nullptr, &step);
        int result = readnatpmpresponseorretry(session, answer);
        if (result == NATPMP_TRYAGAIN)
            continue;
        if (result == 0 && answer->type != type)
            continue;
        return result;
    }
}

// Only these three codes mean that a router answered and declined. Timeouts, send failures and
// malformed replies count as no answer, a difference ask_router uses when UPnP finds nothing
// either.
int natpmp_refusal(int result)
{
    return result == NATPMP_ERR_NOTAUTHORIZED || result == NATPMP_ERR_NETWORKFAILURE ||
                   result == NATPMP_ERR_OUTOFRESOURCES
               ? ROUTER_REFUSED
               : ROUTER_NONE;
}

// The 1 makes the library use our gateway instead of looking one up itself. After true, the caller
// must call closenatpmp.
bool natpmp_open(const ROUTER *router, natpmp_t *session)
{
    in_addr gateway;
    if (inet_pton(AF_INET, router->gateway.c_str(), &gateway) != 1)
        return false;
    return initnatpmp(session, 1, gateway.s_addr) == 0;
}

// One mapping request; the router may hand back another public port.
int natpmp_map(natpmp_t *session, int port, int external_port, int lease_s, int *mapped,
               int *granted)
{
    if (sendnewportmappingrequest(session, NATPMP_PROTOCOL_UDP, port, external_port, lease_s) < 0)
        return NATPMP_ERR_SENDERR;
    natpmpresp_t answer;
    int result = natpmp_answer(session, NATPMP_RESPTYPE_UDPPORTMAPPING, &answer, NATPMP_WAIT_MS);
    if (result != 0)
        return result;
    // A reply about another private port, or with a zero port or lifetime, is no mapping, and the
    // outputs stay untouched. The lease is capped at what was asked: 7200 s granted for 3600 s
    // asked is stored as 3600.
    if (answer.pnu.newportmapping.privateport != port ||
        answer.pnu.newportmapping.mappedpublicport == 0 || answer.pnu.newportmapping.lifetime == 0)
        return NATPMP_ERR_UNDEFINEDERROR;
    *mapped = answer.pnu.newportmapping.mappedpublicport;
    *granted = static_cast<int>(std::min<uint32_t>(answer.pnu.newportmapping.lifetime, lease_s));
    return 0;
}

int ask_natpmp(ROUTER *router, int port, int lease_s, void (*asking)())
{
    natpmp_t session;
    if (!natpmp_open(router, &session))
        return ROUTER_NONE;
    int outcome = ROUTER_NONE;
    natpmpresp_t answer;
    int result =
        sendpublicaddressrequest(&session) < 0
            ? NATPMP_ERR_SENDERR
            : natpmp_answer(&session, NATPMP_RESPTYPE_PUBLICADDRESS, &answer, NATPMP_WAIT_MS);
    if (result != 0) {
        outcome = natpmp_refusal(result);
    } else {
        char external[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &answer.pnu.publicaddress.addr, external, sizeof external);
        // Stored before the check below, so that a ROUTER_PRIVATE outcome can still report the
        // address.
        router->external = external;
        int mapped = 0;
        // The comma runs asking() before the mapping request goes out, and only once the address
        // has proved public. The callback may end the process instead of returning, so nothing may
        // be sent ahead of it.
        if (!public_ipv4(router->external)) {
            outcome = ROUTER_PRIVATE;
        } else if (asking(), (result = natpmp_map(&session, port, port, lease_s, &mapped,
                                                  &router->lease_s)) != 0) {
            outcome = natpmp_refusal(result);
        } else {
            router->method = METHOD_NATPMP;
            router->port = port;
            router->external_port = mapped;
            outcome = ROUTER_MAPPED;
        }
    }
    closenatpmp(&session);
    return outcome;
}

// The host of an http:// address, or "" when it is not one.
std::string url_host(const char *url)
{
    const char *scheme = "http://";
    if (!url || std::strncmp(url, scheme, std::strlen(scheme)) != 0)
        return "";
    // The host ends at the first colon or slash, or at the end of the text: "gw:5000/x" gives
    // "gw".
    const char *host = url + std::strlen(scheme);
    return std::string(host, std::strcspn(host, ":/"));
}

// Serves both the first request and renewals. It reads router->port and lan_address, so both must
// be set before the call.
int upnp_add(const ROUTER *router, int external_port, int lease_s)
{
    std::string external = std::to_string(external_port);
    std::string internal = std::to_string(router->port);
    std::string lease = std::to_string(lease_s);
    return UPNP_AddPortMapping(router->control_url.c_str(), router->service_type.c_str(),
                               external.c_str(), internal.c_str(), router->lan_address.c_str(),
                               "krel", "UDP", nullptr, lease.c_str());
}

// The gateway's own IGD, its control address also on the gateway.
bool find_igd(ROUTER *router)
{
    int error = 0;
    UPNPDev *devices =
        upnpDiscover(DISCOVER_MS, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    bool found = false;
    for (UPNPDev *d = devices; d && !found; d = d->pNext) {
        // Skips a device described from any other host. An empty host, from an address that is not
        // http, cannot match a gateway that find_gateway has filled in.
        if (url_host(d->descURL) != router->gateway)
            continue;
        UPNPUrls urls;
        IGDdatas data;
        // Cleared because FreeUPNPUrls below runs even when the lookup failed and left no
        // addresses to free.
        std::memset(&urls, 0, sizeof urls);
        std::memset(&data, 0, sizeof data);
        char lan[64] = "";
        if (UPNP_GetIGDFromUrl(d->descURL, &urls, &data, lan, sizeof lan) == 1 &&
            url_host(urls.controlURL) == router->gateway && data.first.servicetype[0]) {
            // Copied into the ROUTER's own strings, since the library's copies are freed at the
            // end of this turn.
            router->control_url = urls.controlURL;
            router->service_type = data.first.servicetype;
            found = true;
        }
        FreeUPNPUrls(&urls);
    }
    freeUPNPDevlist(devices);
    return found;
}

int ask_upnp(ROUTER *router, int port, int lease_s, void (*asking)())
{
    if (!find_igd(router))
        return ROUTER_NONE;
    char external[64] = "";
    if (UPNP_GetExternalIPAddress(router->control_url.c_str(), router->service_type.c_str(),
                                  external) != UPNPCOMMAND_SUCCESS)
        return ROUTER_REFUSED;
    external[sizeof external - 1] = '\0';
    router->external = external;
    if (!public_ipv4(router->external))
        return ROUTER_PRIVATE;
    // upnp_add takes the internal port from the router, so this must come before it.
    router->port = port;
    asking();
    if (upnp_add(router, port, lease_s) != UPNPCOMMAND_SUCCESS)
        return ROUTER_REFUSED;
    // Set only after success, so renewing and removing pass over a port that was never mapped.
    // This request names a fixed external port and returns no lease, so the values asked for are
    // recorded.
    router->method = METHOD_UPNP;
    router->external_port = port;
    router->lease_s = lease_s;
    return ROUTER_MAPPED;
}

} // namespace

bool find_gateway(ROUTER *router)
{
    FILE *routes = std::fopen("/proc/net/route", "r");
    if (!routes)
        return false;
    char line[256];
    unsigned destination, gateway, flags, mask;
    char name[64];
    bool found = false;
    const unsigned ROUTE_GATEWAY = 2;
    // Looks for a route with destination and mask 0 that goes through a gateway. The three skipped
    // columns lie between flags and mask. The heading line does not yield five values and is
    // passed over. Testing found before fgets keeps the values of the matching line.
    while (!found && std::fgets(line, sizeof line, routes))
        found = std::sscanf(line, "%63s %x %x %x %*s %*s %*s %x", name, &destination, &gateway,
                            &flags, &mask) == 5 &&
                destination == 0 && mask == 0 && (flags & ROUTE_GATEWAY) && gateway != 0;
    std::fclose(routes);
    if (!found)
        return false;
    in_addr address;
    address.s_addr = gateway; // the kernel writes it in network order
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    router->gateway = text;

    // A datagram socket connected to the gateway learns the address the
    // kernel would send from, without sending anything.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(NATPMP_PORT);
    to.sin_addr = address;
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    // Both calls must succeed for the local address to be known. On failure the result is false
    // although router->gateway is already filled in.
    bool known = connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
                 getsockname(s, reinterpret_cast<sockaddr *>(&from), &size) == 0;
    close(s);
    if (known && inet_ntop(AF_INET, &from.sin_addr, text, sizeof text))
        router->lan_address = text;
    return known;
}

// A NAT-PMP refusal still lets UPnP try. If UPnP then finds no device, the refusal is reported
// rather than ROUTER_NONE, because a router did answer.
int ask_router(ROUTER *router, int port, int lease_s, void (*asking)())
{
    int natpmp = ask_natpmp(router, port, lease_s, asking);
    if (natpmp == ROUTER_MAPPED || natpmp == ROUTER_PRIVATE)
        return natpmp;
    int upnp = ask_upnp(router, port, lease_s, asking);
    if (upnp == ROUTER_NONE && natpmp == ROUTER_REFUSED)
        return ROUTER_REFUSED;
    return upnp;
}

// A NAT-PMP router may answer with a different public port. That counts as failure, since the
// other player was given the old one. The router record is const, so a newly granted lease is not
// stored.
bool renew_router(const ROUTER *router, int lease_s)
{
    if (router->method == METHOD_UPNP)
        return upnp_add(router, router->external_port, lease_s) == UPNPCOMMAND_SUCCESS;
    natpmp_t session;
    if (router->method != METHOD_NATPMP || !natpmp_open(router, &session))
        return false;
    int mapped = 0, granted = 0;
    bool renewed = natpmp_map(&session, router->port, router->external_port, lease_s, &mapped,
                              &granted) == 0 &&
                   mapped == router->external_port;
    closenatpmp(&session);
    return renewed;
}

void remove_from_router(const ROUTER *router)
{
    if (router->method == METHOD_UPNP) {
        std::string external = std::to_string(router->external_port);
        UPNP_DeletePortMapping(router->control_url.c_str(), router->service_type.c_str(),
                               external.c_str(), "UDP", nullptr);
        return;
    }
    natpmp_t session;
    if (router->method != METHOD_NATPMP || !natpmp_open(router, &session))
        return;
    // A lease of 0 with public port 0 takes the mapping away.
    int mapped = 0, granted = 0;
    // The reply to a removal carries lifetime 0, which natpmp_map reports as an error, so its
    // result is ignored. Waiting for the reply still matters, because that is when a lost request
    // is sent again.
    natpmp_map(&session, router->port, 0, 0, &mapped, &granted);
    closenatpmp(&session);
}

// Text that does not parse, including an empty string, counts as not public, and the asking
// functions then answer ROUTER_PRIVATE.
bool public_ipv4(const std::string &dotted)
{
    in_addr parsed;
    if (inet_pton(AF_INET, dotted.c_str(), &parsed) != 1)
        return false;
    // Host order puts the first octet in the top byte, as in the table below.
    uint32_t a = ntohl(parsed.s_addr);
    static const struct {
        uint32_t net;
        int bits;
    } unreachable[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    // Compares only the leading bits of each range. For 0xAC100000 with 12 bits, 0xAC1F0005
    // shifted right by 20 gives 0xAC1 and matches, while 0xAC200000 gives 0xAC2 and does not. An
    // entry with 0 bits would shift by 32, which is undefined for this type.
    for (const auto &range : unreachable)
        if ((a >> (32 - range.bits)) == (range.net >> (32 - range.bits)))
            return false;
    return true;
}
