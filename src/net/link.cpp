#include "net/link.h"

#include <enet/enet.h>

namespace {

// IPv4 and UDP headers, which ENet's own counts leave out.
const uint64_t WIRE_HEADER_BYTES = 28;
// Room for the player and for half-open connections from strangers, so
// that these never keep a real second joiner from hearing its refusal.
const size_t PEER_SLOTS = 8;
const uint32_t WAIT_STEP_MS = 10;
// Far above the largest message, far below ENet's own limits of 32 MB,
// which a stranger's fragments could otherwise make it hold.
const size_t LARGEST_PACKET = 4096;
const size_t MOST_WAITING_DATA = 64 * 1024;

bool library_started = false;

bool start_library(std::string *problem)
{
    if (!library_started && enet_initialize() != 0) {
        *problem = "krel: the network library could not start";
        return false;
    }
    library_started = true;
    return true;
}

void count_traffic(NET_LINK *link)
{
    ENetHost *host = link->host;
    link->bytes_sent += host->totalSentData + WIRE_HEADER_BYTES * host->totalSentPackets;
    link->bytes_received +=
        host->totalReceivedData + WIRE_HEADER_BYTES * host->totalReceivedPackets;
    host->totalSentData = host->totalSentPackets = 0;
    host->totalReceivedData = host->totalReceivedPackets = 0;
}

void refuse(ENetPeer *peer)
{
    std::vector<unsigned char> bytes = encode_refuse();
    enet_peer_send(peer, CHANNEL_RELIABLE,
                   enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_peer_disconnect_later(peer, 0);
}

// One wait of the handshake: the next event, or none after WAIT_STEP_MS.
// Calls waiting first; false from it ends the wait.
int next_event(NET_LINK *link, const NET_WAITING &waiting, ENetEvent *event, bool *gave_up)
{
    if (waiting && !waiting()) {
        *gave_up = true;
        return 0;
    }
    int result = enet_host_service(link->host, event, WAIT_STEP_MS);
    count_traffic(link);
    return result;
}

bool decode_packet(ENetPacket *packet, NET_MESSAGE *message)
{
    bool ok = decode_message(packet->data, packet->dataLength, message);
    enet_packet_destroy(packet);
    return ok;
}

std::string where(const NET_ADDRESS &address)
{
    return address.host + ":" + std::to_string(address.port);
}

std::string differs(const std::string &what)
{
    return "krel: the other player's game differs: " + what;
}

void take_peer(NET_LINK *link, ENetPeer *peer)
{
    link->peer = peer;
    link->last_heard = enet_time_get();
    enet_peer_timeout(peer, 0, NET_SILENCE_MS, NET_SILENCE_MS);
    // ENet would drop ever more of the unreliable datagrams while the round
    // trip grows; the controls are few bytes, and each one dropped is lag.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

int host_handshake(NET_LINK *link, const NET_HELLO &mine, NET_HELLO *theirs,
                   const NET_WAITING &waiting, std::string *problem)
{
    ENetPeer *pending = nullptr;
    uint32_t pending_since = 0;
    bool gave_up = false;
    for (;;) {
        ENetEvent event;
        int result = next_event(link, waiting, &event, &gave_up);
        if (gave_up)
            return 0;
        if (result < 0) {
            *problem = "krel: the network failed while waiting for the other player";
            return -1;
        }
        // A joiner that connects and then says nothing makes way for the next.
        if (pending && enet_time_get() - pending_since > NET_CONNECT_MS) {
            enet_peer_reset(pending);
            pending = nullptr;
        }
        if (result == 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            if (pending) {
                refuse(event.peer);
            } else {
                pending = event.peer;
                pending_since = enet_time_get();
            }
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (event.peer == pending)
                pending = nullptr;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            NET_MESSAGE message;
            bool ok = decode_packet(event.packet, &message);
            if (event.peer != pending || !ok || message.kind != MSG_HELLO)
                continue;
            *theirs = message.hello;
            take_peer(link, pending);
            send_message(link, encode_hello(mine), true);
            // The joiner's clock starts when this arrives, not whenever
            // the next service would have sent it.
            enet_host_flush(link->host);
            std::string difference = hello_difference(mine, *theirs);
            if (!difference.empty()) {
                *problem = differs(difference);
                close_link(link);
                return -1;
            }
            return 1;
        }
    }
}

int join_handshake(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine,
                   NET_HELLO *theirs, const NET_WAITING &waiting, std::string *problem)
{
    ENetAddress to;
    if (enet_address_set_host(&to, address.host.c_str()) != 0) {
        *problem = "krel: no machine called " + address.host;
        return -1;
    }
    to.port = static_cast<enet_uint16>(address.port);
    ENetPeer *peer = enet_host_connect(link->host, &to, NET_CHANNEL_COUNT, 0);
    if (!peer) {
        *problem = "krel: the network library could not make a connection";
        return -1;
    }
    uint32_t started = enet_time_get();
    bool connected = false;
    bool gave_up = false;
    while (enet_time_get() - started < NET_CONNECT_MS) {
        ENetEvent event;
        int result = next_event(link, waiting, &event, &gave_up);
        if (gave_up) {
            enet_peer_reset(peer);
            return 0;
        }
        if (result <= 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected = true;
            take_peer(link, peer);
            send_message(link, encode_hello(mine), true);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            break;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            NET_MESSAGE message;
            if (!decode_packet(event.packet, &message))
                continue;
            if (message.kind == MSG_REFUSE) {
                *problem = "krel: the game at " + where(address) + " has its two players already";
                enet_peer_reset(peer);
                link->peer = nullptr;
                return -1;
            }
            if (message.kind != MSG_HELLO)
                continue;
            *theirs = message.hello;
            std::string difference = hello_difference(mine, *theirs);
            if (!difference.empty()) {
                *problem = differs(difference);
                close_link(link);
                return -1;
            }
            return 1;
        }
    }
    enet_peer_reset(peer);
    link->peer = nullptr;
    *problem = connected ? "krel: the game at " + where(address) + " did not answer"
                         : "krel: nobody answered at " + where(address);
    return -1;
}

} // namespace

bool parse_port(const std::string &text, int *port)
{
    if (text.empty() || text.size() > 5)
        return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535)
        return false;
    *port = n;
    return true;
}

bool parse_join_address(const std::string &text, NET_ADDRESS *address, std::string *problem)
{
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    int port = NET_DEFAULT_PORT;
    if (colon != std::string::npos && !parse_port(text.substr(colon + 1), &port)) {
        *problem = "--join wants HOST or HOST:PORT with a port from 1 to 65535, not '" + text + "'";
        return false;
    }
    if (host.empty()) {
        *problem = "--join wants the other machine's name or address, not '" + text + "'";
        return false;
    }
    address->host = host;
    address->port = port;
    return true;
}

int open_link(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine, NET_HELLO *theirs,
              const NET_WAITING &waiting, std::string *problem)
{
    if (!start_library(problem))
        return -1;
    bool hosting = address.host.empty();
    ENetAddress here;
    here.host = ENET_HOST_ANY;
    here.port = static_cast<enet_uint16>(address.port);
    link->host = enet_host_create(hosting ? &here : nullptr, hosting ? PEER_SLOTS : 1,
                                  NET_CHANNEL_COUNT, 0, 0);
    if (!link->host) {
        *problem = hosting ? "krel: cannot host on port " + std::to_string(address.port) +
                                 " (is another game using it?)"
                           : "krel: the network library could not start a connection";
        return -1;
    }
    link->host->maximumPacketSize = LARGEST_PACKET;
    link->host->maximumWaitingData = MOST_WAITING_DATA;
    int result = hosting ? host_handshake(link, mine, theirs, waiting, problem)
                         : join_handshake(link, address, mine, theirs, waiting, problem);
    if (result != 1)
        close_link(link, 0);
    return result;
}

void send_message(NET_LINK *link, const std::vector<unsigned char> &bytes, bool reliable)
{
    if (!link->peer || link->gone)
        return;
    ENetPacket *packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet &&
        enet_peer_send(link->peer, reliable ? CHANNEL_RELIABLE : CHANNEL_INPUTS, packet) != 0)
        enet_packet_destroy(packet);
}

bool poll_link(NET_LINK *link, const std::function<void(const NET_MESSAGE &)> &handle)
{
    if (!link->host || link->gone)
        return false;
    ENetEvent event;
    // Bounded, so that a flood of datagrams cannot hold the frame up.
    for (int events = 0; events < 256; events++) {
        // A failed send or receive (a firewall's refusal, a full buffer)
        // may pass; only silence says the other player is gone.
        int result = enet_host_service(link->host, &event, 0);
        if (result <= 0)
            break;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            if (event.peer != link->peer)
                refuse(event.peer);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (event.peer == link->peer) {
                link->gone = true;
                link->peer = nullptr;
            }
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            bool from_player = event.peer == link->peer;
            NET_MESSAGE message;
            if (decode_packet(event.packet, &message) && from_player) {
                link->last_heard = enet_time_get();
                handle(message);
                // The handler may have closed the link.
                if (!link->host)
                    return false;
            }
        }
        if (link->gone)
            break;
    }
    count_traffic(link);
    if (!link->gone && enet_time_get() - link->last_heard > NET_SILENCE_MS)
        link->gone = true;
    return !link->gone;
}

uint32_t link_round_trip(const NET_LINK *link)
{
    return link->peer ? link->peer->roundTripTime : 0;
}

void close_link(NET_LINK *link, uint32_t limit_ms)
{
    if (!link->host)
        return;
    if (link->peer && !link->gone) {
        enet_peer_disconnect_later(link->peer, 0);
        uint32_t started = enet_time_get();
        ENetEvent event;
        while (enet_time_get() - started < limit_ms) {
            int result = enet_host_service(link->host, &event, WAIT_STEP_MS);
            if (result < 0 || (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT &&
                               event.peer == link->peer))
                break;
            if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        enet_host_flush(link->host);
    }
    count_traffic(link);
    enet_host_destroy(link->host);
    link->host = nullptr;
    link->peer = nullptr;
    link->gone = true;
}
