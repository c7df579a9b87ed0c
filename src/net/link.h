// The connection to the other player's game over ENet and IPv4: hosting
// or joining, the handshake that checks both run the same game, hands the
// host's seed to the joiner and agrees the keys of the authenticator, and
// sending and receiving sealed messages after it. Strangers' datagrams,
// forged ones and connections that never say hello are dropped and
// counted; they neither end a wait nor fill the host's places. Every
// failure comes back as one line for the player, never a hang.
#ifndef KREL_NET_LINK_H
#define KREL_NET_LINK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/message.h"
#include "net/seal.h"

struct _ENetHost;
struct _ENetPeer;

// How long a joiner looks for the host, and how long either side waits
// for the other's next message before calling the connection lost.
const uint32_t NET_CONNECT_MS = 8000;
const uint32_t NET_SILENCE_MS = 4000;

enum NET_CHANNEL { CHANNEL_RELIABLE, CHANNEL_INPUTS, NET_CHANNEL_COUNT };

// When a place on the host was taken by a connection not yet the player.
struct NET_PLACE {
    uint32_t connect_id = 0;
    uint32_t since = 0;
    bool seen = false;
};

struct NET_LINK {
    _ENetHost *host = nullptr;
    _ENetPeer *peer = nullptr; // the other player, once accepted
    uint32_t last_heard = 0;   // enet_time_get() of the last authentic message
    bool gone = false;         // the connection has ended
    bool peer_left = false;    // its sealed goodbye came, so ENet's may too
    NET_KEYPAIR keys;
    NET_SEAL seal;
    std::vector<NET_PLACE> places;
    uint64_t bytes_sent = 0;     // on the wire, with UDP and IP headers
    uint64_t datagrams_sent = 0; // the same in datagrams
    uint64_t bytes_received = 0; // the player's datagrams only
    uint64_t stranger_datagrams = 0;
    uint64_t forged_dropped = 0; // from the player's address, failing the authenticator
};

// Where to host or whom to join: "--host [PORT]" or "--join HOST[:PORT]".
struct NET_ADDRESS {
    std::string host; // empty when hosting
    int port = NET_DEFAULT_PORT;
};

// Parses HOST or HOST:PORT; false with *problem set for an empty host, a
// port out of 1..65535, or an IPv6 address (more than one colon, or
// brackets), which the game does not speak.
bool parse_join_address(const std::string &text, NET_ADDRESS *address, std::string *problem);
bool parse_port(const std::string &text, int *port);

// Called about every 10 ms while a link waits; returning false gives up
// (the player pressed Esc), and the call returns 0 with the link closed.
typedef std::function<bool()> NET_WAITING;

// Hosts on address.port (or joins address.host) and does the handshake.
// mine is this game's hello; a host's carries the seed. Returns 1 and
// fills *theirs once both agree; 0 when the player gave up; -1 with
// *problem set to the line to print.
int open_link(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine, NET_HELLO *theirs,
              const NET_WAITING &waiting, std::string *problem);

void send_message(NET_LINK *link, const std::vector<unsigned char> &bytes, bool reliable);

// Sends what send_message queued now, instead of at the next poll_link.
void flush_link(NET_LINK *link);

// Hands every authentic, well-formed message from the other player to
// handle and drops the rest; refuses further players. Returns false once the
// connection has ended or gone silent too long. handle may close the link.
bool poll_link(NET_LINK *link, const std::function<void(const NET_MESSAGE &)> &handle);

// This machine's IPv4 addresses, the loopback only when there is no
// other; "address:port" each, for the player to give the other.
std::vector<std::string> local_addresses(int port);

// Sends what is queued and says goodbye, waiting at most limit_ms for the
// other side to hear it.
void close_link(NET_LINK *link, uint32_t limit_ms = 1000);

#endif
