// The connection to the other player's game over ENet: hosting or
// joining, the handshake that checks both run the same game and hands the
// host's seed to the joiner, and sending and receiving messages after it.
// Every failure comes back as one line for the player, never a hang.
#ifndef KREL_NET_LINK_H
#define KREL_NET_LINK_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/message.h"

struct _ENetHost;
struct _ENetPeer;

// How long a joiner looks for the host, and how long either side waits
// for the other's next message before calling the connection lost.
const uint32_t NET_CONNECT_MS = 8000;
const uint32_t NET_SILENCE_MS = 4000;

enum NET_CHANNEL { CHANNEL_RELIABLE, CHANNEL_INPUTS, NET_CHANNEL_COUNT };

struct NET_LINK {
    _ENetHost *host = nullptr;
    _ENetPeer *peer = nullptr; // the other player, once accepted
    uint32_t last_heard = 0;   // enet_time_get() of the last message
    bool gone = false;         // the connection has ended
    uint64_t bytes_sent = 0;   // on the wire, with UDP and IP headers
    uint64_t bytes_received = 0;
};

// Where to host or whom to join: "--host [PORT]" or "--join HOST[:PORT]".
struct NET_ADDRESS {
    std::string host; // empty when hosting
    int port = NET_DEFAULT_PORT;
};

// Parses HOST[:PORT] or [IPv6]:PORT-less forms; false with *problem set
// for an empty host or a port out of 1..65535.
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

// Hands every well-formed message from the other player to handle and
// drops the rest; refuses further players. Returns false once the
// connection has ended or gone silent too long. handle may close the link.
bool poll_link(NET_LINK *link, const std::function<void(const NET_MESSAGE &)> &handle);

// The round trip ENet measures to the other player, in milliseconds.
uint32_t link_round_trip(const NET_LINK *link);

// Sends what is queued and says goodbye, waiting at most limit_ms for the
// other side to hear it.
void close_link(NET_LINK *link, uint32_t limit_ms = 1000);

#endif
