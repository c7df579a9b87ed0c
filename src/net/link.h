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

// A spectator's connection to the host, with a key exchange and seal of
// its own: it is sent the recording, and heard only for its goodbye.
struct NET_VIEWER {
    _ENetPeer *peer = nullptr;
    NET_SEAL seal;
    bool left = false;    // its sealed goodbye came
    size_t sent = 0;      // bytes of the recording sent to it
    uint32_t sent_at = 0; // enet_time_get() of the last message to it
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

    // The host's, once the game is on: what the viewers are sent (the
    // recording so far, kept by the caller), and the viewers themselves.
    const std::vector<unsigned char> *stream = nullptr;
    std::vector<NET_VIEWER> viewers;
    NET_HELLO hello;            // this game's own, answered to each viewer's
    uint32_t stream_budget = 0; // bytes the viewers' catching up may take now
    uint32_t budget_at = 0;
    uint32_t viewers_turned_away = 0;
    uint64_t viewer_bytes_received = 0;
    uint64_t viewer_forged_dropped = 0;
};

// Where to host or whom to join: "--host [PORT]" or "--join HOST[:PORT]".
struct NET_ADDRESS {
    std::string host; // empty when hosting
    int port = NET_DEFAULT_PORT;
};

// Parses HOST or HOST:PORT; false with *problem set for an empty host, a
// port out of 1..65535, or an IPv6 address (more than one colon, or
// brackets), which the game does not speak; the problem names option.
bool parse_join_address(const std::string &text, NET_ADDRESS *address, std::string *problem,
                        const std::string &option = "--join");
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

// The host sends each viewer what link->stream holds beyond what it has
// had, paced so that a late viewer's catching up leaves the player's
// traffic room, and a word at least every second so that it knows the
// host is there through a pause.
void stream_to_viewers(NET_LINK *link);

// Hands every authentic, well-formed message from the other player to
// handle and drops the rest; refuses further players, and on a host in
// play takes viewers up to NET_MOST_VIEWERS, whose own messages change
// nothing but their leaving. Returns false once the
// connection has ended or gone silent too long. handle may close the link.
bool poll_link(NET_LINK *link, const std::function<void(const NET_MESSAGE &)> &handle);

// This machine's IPv4 addresses, the loopback only when there is no
// other; "address:port" each, for the player to give the other.
std::vector<std::string> local_addresses(int port);

// Sends what is queued and says goodbye, the rest of the stream and a
// goodbye to every viewer too, waiting at most limit_ms for them to hear it.
void close_link(NET_LINK *link, uint32_t limit_ms = 1000);

#endif
