#include "net/link.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// IPv4 and UDP headers, which ENet's own counts leave out.
const uint64_t WIRE_HEADER_BYTES = 28;
// Places for the player and for strangers' connections, which go after
// as long as a joiner tries unless they have said a well-formed hello
// (over a lossy link a real one may take seconds), and the oldest of
// them at once under a flood; from one address a stranger gets at most
// PLACES_PER_ADDRESS.
const size_t PEER_PLACES = 1024;
const uint32_t PLACE_LIMIT_MS = NET_CONNECT_MS;
const size_t PLACES_PER_ADDRESS = 4;
// As many as ENet takes in one service, which may all be new requests.
const size_t PLACES_FREE = 256;
const uint32_t WAIT_STEP_MS = 10;
// Far above the largest message, far below ENet's own limits of 32 MB,
// which a stranger's fragments could otherwise make it hold.
const size_t LARGEST_PACKET = 4096;
const size_t MOST_WAITING_DATA = 64 * 1024;
// ENet would end the connection once a reliable message went unanswered
// for a while, which heavy loss brings about while the player's other
// messages still come; silence is measured from those instead.
const uint32_t ENET_NEVER_MS = 24 * 3600 * 1000 - 1;
// ENet doubles a reliable command's time to resend at each loss, without
// end, so that under heavy loss the handshake's messages and the goodbye
// would wait seconds; the player's go again at least this often.
const uint32_t RESEND_MOST_MS = 200;
// What all viewers' catching up may send together, so that a late
// viewer's whole recording never crowds the player's controls out of the
// host's line; and how many messages one viewer may have unacknowledged.
const uint32_t STREAM_BYTES_PER_S = 16 * 1024;
const uint32_t STREAM_BURST = 4 * NET_STREAM_PIECE;
const size_t STREAM_IN_FLIGHT = 4;
const uint32_t STREAM_QUIET_MS = 1000;

bool library_started = false;

// ENet's callbacks name only the host: which link each host is.
std::mutex links_lock;
std::map<ENetHost *, NET_LINK *> links_by_host;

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
    link->datagrams_sent += host->totalSentPackets;
    host->totalSentData = host->totalSentPackets = 0;
    host->totalReceivedData = host->totalReceivedPackets = 0;
}

unsigned read16(const unsigned char *p)
{
    return p[0] << 8 | p[1];
}

// The size of a command of ENet's before its data; 0 for no command.
size_t command_size(unsigned command)
{
    switch (command) {
    case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        return sizeof(ENetProtocolAcknowledge);
    case ENET_PROTOCOL_COMMAND_CONNECT:
        return sizeof(ENetProtocolConnect);
    case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT:
        return sizeof(ENetProtocolVerifyConnect);
    case ENET_PROTOCOL_COMMAND_DISCONNECT:
        return sizeof(ENetProtocolDisconnect);
    case ENET_PROTOCOL_COMMAND_PING:
        return sizeof(ENetProtocolPing);
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        return sizeof(ENetProtocolSendReliable);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        return sizeof(ENetProtocolSendUnreliable);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
        return sizeof(ENetProtocolSendUnsequenced);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        return sizeof(ENetProtocolSendFragment);
    case ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT:
        return sizeof(ENetProtocolBandwidthLimit);
    case ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE:
        return sizeof(ENetProtocolThrottleConfigure);
    default:
        return 0;
    }
}

void cap_resends(ENetPeer *peer)
{
    ENetList *sent = &peer->sentReliableCommands;
    for (ENetListIterator it = enet_list_begin(sent); it != enet_list_end(sent);
         it = enet_list_next(it)) {
        ENetOutgoingCommand *command = reinterpret_cast<ENetOutgoingCommand *>(it);
        command->roundTripTimeout = std::min(command->roundTripTimeout, RESEND_MOST_MS);
    }
}

// A joiner whose connection the host has half made says so again and
// again, while the host's answer waits its doubled time: each word from
// that address makes the answer due at once. One answer a datagram, so
// a stranger's forged requests get no more than ENet would send them.
void answer_again(ENetHost *host, const ENetAddress &from)
{
    for (size_t i = 0; i < host->peerCount; i++) {
        ENetPeer *peer = &host->peers[i];
        if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
            peer->address.host != from.host || peer->address.port != from.port)
            continue;
        ENetList *sent = &peer->sentReliableCommands;
        for (ENetListIterator it = enet_list_begin(sent); it != enet_list_end(sent);
             it = enet_list_next(it)) {
            ENetOutgoingCommand *command = reinterpret_cast<ENetOutgoingCommand *>(it);
            uint32_t waited = host->serviceTime - command->sentTime;
            command->roundTripTimeout = std::max(1u, std::min(command->roundTripTimeout, waited));
        }
    }
}

bool sends_data(unsigned command)
{
    return command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE ||
           command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
           command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED ||
           command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
           command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT;
}

enum DATAGRAM { DATAGRAM_PASSES, DATAGRAM_NOT_ENET, DATAGRAM_FORGED };

// A reliable message ENet has delivered already, which it will only
// acknowledge again: a resent hello, sent before the keys were agreed.
bool delivered_already(const ENetPeer *peer, unsigned channel, unsigned sequence)
{
    if (channel >= peer->channelCount)
        return false;
    uint16_t behind =
        static_cast<uint16_t>(peer->channels[channel].incomingReliableSequenceNumber - sequence);
    return behind < 0x8000;
}

// What ENet's peer never sends once both have their keys: a new
// connection, its answer, fragments (every message fits a datagram), and
// the throttle's settings (which would let a stranger make ENet drop the
// controls). Acknowledgements and pings may pass: nothing of the game
// rides ENet's reliable commands, so a forged one changes nothing.
bool never_after_keys(unsigned command)
{
    return command == ENET_PROTOCOL_COMMAND_CONNECT ||
           command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT ||
           command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
           command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT ||
           command == ENET_PROTOCOL_COMMAND_THROTTLE_CONFIGURE;
}

// ENet tells each new peer its host's bandwidth once connected, which for
// this game is none named; any other would throttle the controls.
bool limits_bandwidth(unsigned command, const unsigned char *at)
{
    if (command != ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT)
        return false;
    const unsigned char *limits = at + sizeof(ENetProtocolCommandHeader);
    return std::any_of(limits, limits + 8, [](unsigned char b) { return b != 0; });
}

// Whose seal a datagram must carry: the player's or a viewer's, once
// their keys are agreed; none for anyone else.
struct SEALED_PARTY {
    NET_SEAL *seal;
    ENetPeer *peer;
    bool *left; // its sealed goodbye came
};

// Walks the commands of one datagram as ENet lays them out. Once the
// keys are agreed, every message in one from the party's address must
// carry its seal, and ENet's own commands must be ones it sends then;
// ENet's goodbye counts only beside a fresh sealed message or after the
// party's sealed goodbye, since a forged one would end the game.
DATAGRAM check_datagram(const SEALED_PARTY &party, const unsigned char *data, size_t size)
{
    if (size < 2)
        return DATAGRAM_NOT_ENET;
    unsigned peer_field = read16(data);
    if (peer_field & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return DATAGRAM_NOT_ENET;
    size_t at = peer_field & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME ? 4 : 2;
    if (at >= size)
        return DATAGRAM_NOT_ENET;
    bool sealed = party.seal && party.seal->ready;
    bool disconnects = false, fresh = false;
    while (at < size) {
        if (size - at < sizeof(ENetProtocolCommandHeader))
            return DATAGRAM_NOT_ENET;
        unsigned command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        unsigned channel = data[at + 1];
        size_t fixed = command_size(command);
        if (fixed == 0 || size - at < fixed)
            return DATAGRAM_NOT_ENET;
        size_t length = 0;
        if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
            length = read16(data + at + 4);
        else if (sends_data(command))
            length = read16(data + at + 6);
        if (size - at - fixed < length)
            return DATAGRAM_NOT_ENET;
        bool whole_message = command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE ||
                             command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
                             command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED;
        disconnects = disconnects || command == ENET_PROTOCOL_COMMAND_DISCONNECT;
        if (sealed && (never_after_keys(command) || limits_bandwidth(command, data + at)))
            return DATAGRAM_FORGED;
        if (sealed && whole_message) {
            const unsigned char *message = data + at + fixed;
            bool is_fresh;
            if (seal_is_authentic(party.seal, static_cast<int>(channel), message, length,
                                  &is_fresh)) {
                fresh = fresh || is_fresh;
                // ENet's goodbye may follow the sealed one in a datagram
                // of its own before the message is handed on.
                *party.left = *party.left || (is_fresh && message[0] == MSG_LEAVE);
            } else if (!(command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE &&
                         delivered_already(party.peer, channel, read16(data + at + 2))))
                return DATAGRAM_FORGED;
        }
        at += fixed + length;
    }
    if (sealed && disconnects && !fresh && !*party.left)
        return DATAGRAM_FORGED;
    return DATAGRAM_PASSES;
}

NET_VIEWER *viewer_of(NET_LINK *link, const ENetPeer *peer)
{
    for (NET_VIEWER &viewer : link->viewers)
        if (viewer.peer == peer)
            return &viewer;
    return nullptr;
}

NET_VIEWER *viewer_at(NET_LINK *link, const ENetAddress &from)
{
    for (NET_VIEWER &viewer : link->viewers)
        if (viewer.peer->address.host == from.host && viewer.peer->address.port == from.port)
            return &viewer;
    return nullptr;
}

int ENET_CALLBACK intercept(ENetHost *host, ENetEvent *)
{
    NET_LINK *link;
    {
        std::lock_guard<std::mutex> hold(links_lock);
        auto found = links_by_host.find(host);
        if (found == links_by_host.end())
            return 0;
        link = found->second;
    }
    const ENetAddress &from = host->receivedAddress;
    const unsigned char *data = host->receivedData;
    size_t size = host->receivedDataLength;
    if (NET_VIEWER *viewer = viewer_at(link, from)) {
        DATAGRAM verdict = check_datagram({&viewer->seal, viewer->peer, &viewer->left}, data, size);
        if (verdict == DATAGRAM_FORGED)
            link->viewer_forged_dropped++;
        else if (verdict == DATAGRAM_NOT_ENET)
            link->stranger_datagrams++;
        else
            link->viewer_bytes_received += size + WIRE_HEADER_BYTES;
        return verdict == DATAGRAM_PASSES ? 0 : 1;
    }
    bool from_player = link->peer && link->peer->address.host == from.host &&
                       link->peer->address.port == from.port;
    SEALED_PARTY party = {nullptr, nullptr, nullptr};
    if (from_player)
        party = {&link->seal, link->peer, &link->peer_left};
    DATAGRAM verdict = check_datagram(party, data, size);
    if (!link->peer && verdict == DATAGRAM_PASSES)
        answer_again(host, from);
    if (verdict == DATAGRAM_FORGED)
        link->forged_dropped++;
    else if (!from_player || verdict == DATAGRAM_NOT_ENET)
        link->stranger_datagrams++;
    else
        link->bytes_received += host->receivedDataLength + WIRE_HEADER_BYTES;
    return verdict == DATAGRAM_PASSES ? 0 : 1;
}

// Connections that are not the player's go once their time is up, and
// the oldest of them sooner while a flood leaves fewer than PLACES_FREE
// places, so that a real joiner finds one at once.
void evict_strangers(NET_LINK *link)
{
    ENetHost *host = link->host;
    uint32_t now = enet_time_get();
    link->places.resize(host->peerCount);
    std::vector<std::pair<uint32_t, size_t>> taken; // age and place
    size_t free_places = 0;
    for (size_t i = 0; i < host->peerCount; i++) {
        ENetPeer *peer = &host->peers[i];
        NET_PLACE &place = link->places[i];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
            free_places++;
            continue;
        }
        if (peer == link->peer || viewer_of(link, peer))
            continue;
        if (!place.seen || place.connect_id != peer->connectID) {
            place = {peer->connectID, now, true};
        } else if (now - place.since > PLACE_LIMIT_MS) {
            enet_peer_reset(peer);
            place.seen = false;
            free_places++;
            continue;
        }
        taken.emplace_back(now - place.since, i);
    }
    if (free_places >= PLACES_FREE)
        return;
    size_t more = std::min(PLACES_FREE - free_places, taken.size());
    std::partial_sort(taken.begin(), taken.begin() + static_cast<long>(more), taken.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t k = 0; k < more; k++) {
        enet_peer_reset(&host->peers[taken[k].second]);
        link->places[taken[k].second].seen = false;
    }
}

void send_unsealed(ENetPeer *peer, const std::vector<unsigned char> &bytes)
{
    ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, CHANNEL_RELIABLE, packet) != 0)
        enet_packet_destroy(packet);
}

void refuse(ENetPeer *peer)
{
    send_unsealed(peer, encode_refuse());
    enet_peer_disconnect_later(peer, 0);
}

void turn_away(ENetPeer *peer, unsigned char reason)
{
    send_unsealed(peer, encode_no_view(reason));
    enet_peer_disconnect_later(peer, 0);
}

void send_to_viewer(NET_VIEWER *viewer, const std::vector<unsigned char> &bytes)
{
    std::vector<unsigned char> sealed = seal_message(&viewer->seal, CHANNEL_RELIABLE, bytes);
    ENetPacket *packet =
        enet_packet_create(sealed.data(), sealed.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(viewer->peer, CHANNEL_RELIABLE, packet) != 0)
        enet_packet_destroy(packet);
    viewer->sent_at = enet_time_get();
}

// A viewer's hello on a host in play: it watches if there is room and
// its game is this one; it hears this game's hello either way but the
// first, so that it can say what differs.
void take_viewer(NET_LINK *link, ENetPeer *peer, const NET_HELLO &theirs)
{
    if (link->viewers.size() >= static_cast<size_t>(NET_MOST_VIEWERS)) {
        link->viewers_turned_away++;
        turn_away(peer, NO_VIEW_FULL);
        return;
    }
    send_unsealed(peer, encode_hello(link->hello));
    NET_VIEWER viewer;
    viewer.peer = peer;
    if (!hello_difference(link->hello, theirs).empty() ||
        !start_seal(&viewer.seal, true, link->keys, theirs.public_key)) {
        enet_peer_disconnect_later(peer, 0);
        return;
    }
    // ENet's own silence: a viewer killed or cut off goes as a player
    // would, by its acknowledgements missing.
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, NET_SILENCE_MS, 2 * NET_SILENCE_MS);
    viewer.sent_at = enet_time_get();
    link->viewers.push_back(viewer);
}

void drop_viewer(NET_LINK *link, const ENetPeer *peer)
{
    for (size_t i = 0; i < link->viewers.size(); i++)
        if (link->viewers[i].peer == peer) {
            link->viewers.erase(link->viewers.begin() + static_cast<long>(i));
            return;
        }
}

// What comes from a connection that is not the player's: a viewer's
// goodbye, a new viewer's hello, or a player too many.
void take_other(NET_LINK *link, ENetPeer *peer, unsigned channel, const ENetPacket *packet)
{
    NET_MESSAGE message;
    if (NET_VIEWER *viewer = viewer_of(link, peer)) {
        size_t size = 0;
        if (!open_sealed(&viewer->seal, static_cast<int>(channel), packet->data, packet->dataLength,
                         &size)) {
            link->viewer_forged_dropped++;
            return;
        }
        if (decode_message(packet->data, size, &message) && message.kind == MSG_LEAVE) {
            enet_peer_disconnect_later(peer, 0);
            drop_viewer(link, peer);
        }
        return;
    }
    if (!decode_message(packet->data, packet->dataLength, &message) || message.kind != MSG_HELLO ||
        peer->state != ENET_PEER_STATE_CONNECTED)
        return;
    if (message.hello.role == ROLE_VIEWER && link->stream)
        take_viewer(link, peer, message.hello);
    else
        refuse(peer);
}

// One wait of the handshake: the next event, or none after WAIT_STEP_MS.
// Calls waiting first; false from it ends the wait. A failed receive (a
// datagram too long for ENet's buffer, which the system has dropped) is
// no event: what a stranger sends cannot end the wait.
int next_event(NET_LINK *link, const NET_WAITING &waiting, ENetEvent *event, bool *gave_up)
{
    if (waiting && !waiting()) {
        *gave_up = true;
        return 0;
    }
    int result = enet_host_service(link->host, event, WAIT_STEP_MS);
    count_traffic(link);
    return result > 0 ? result : 0;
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

std::string differs(const NET_HELLO &mine, const NET_ADDRESS &address, const std::string &what)
{
    if (mine.role == ROLE_VIEWER)
        return "krel: the game at " + where(address) + " differs: " + what;
    return "krel: the other player's game differs: " + what;
}

void take_peer(NET_LINK *link, ENetPeer *peer)
{
    link->peer = peer;
    link->last_heard = enet_time_get();
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, ENET_NEVER_MS, ENET_NEVER_MS);
    // The game's own messages tell that the other is there.
    enet_peer_ping_interval(peer, ENET_NEVER_MS);
    // ENet would drop ever more of the unreliable datagrams while the round
    // trip grows; the controls are few bytes, and each one dropped is lag.
    // Set here only: ENet's command that would tell the other is one that
    // only a stranger sends once the keys are agreed.
    peer->packetThrottleInterval = ENET_PEER_PACKET_THROTTLE_INTERVAL;
    peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_SCALE;
    peer->packetThrottleDeceleration = 0;
}

// The game's traffic counts from here, without the strangers of the wait.
void start_game(NET_LINK *link)
{
    link->bytes_received = 0;
    link->stranger_datagrams = 0;
    link->forged_dropped = 0;
}

bool agree_keys(NET_LINK *link, bool hosting, const NET_HELLO &theirs, std::string *problem)
{
    if (start_seal(&link->seal, hosting, link->keys, theirs.public_key))
        return true;
    *problem = "krel: the other player's game sent an unusable key";
    return false;
}

int host_handshake(NET_LINK *link, const NET_HELLO &mine, NET_HELLO *theirs,
                   const NET_WAITING &waiting, std::string *problem)
{
    // Connections that may become the player's: the first to say a
    // well-formed hello is, and a silent one only waits its time out.
    std::vector<ENetPeer *> connected;
    bool gave_up = false;
    for (;;) {
        ENetEvent event;
        int result = next_event(link, waiting, &event, &gave_up);
        if (gave_up)
            return 0;
        evict_strangers(link);
        for (size_t i = 0; i < connected.size();)
            if (connected[i]->state == ENET_PEER_STATE_CONNECTED)
                i++;
            else
                connected.erase(connected.begin() + static_cast<long>(i));
        if (result == 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected.push_back(event.peer);
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            NET_MESSAGE message;
            bool ok = decode_packet(event.packet, &message);
            if (!ok || message.kind != MSG_HELLO || event.peer->state != ENET_PEER_STATE_CONNECTED)
                continue;
            if (message.hello.role == ROLE_VIEWER) {
                turn_away(event.peer, NO_VIEW_NOT_BEGUN);
                continue;
            }
            *theirs = message.hello;
            take_peer(link, event.peer);
            for (ENetPeer *other : connected)
                if (other != event.peer)
                    refuse(other);
            send_message(link, encode_hello(mine), true);
            // The joiner's clock starts when this arrives, not whenever
            // the next service would have sent it.
            enet_host_flush(link->host);
            std::string difference = hello_difference(mine, *theirs);
            if (!difference.empty()) {
                *problem = differs(mine, NET_ADDRESS{}, difference);
                close_link(link);
                return -1;
            }
            if (!agree_keys(link, true, *theirs, problem)) {
                close_link(link);
                return -1;
            }
            start_game(link);
            return 1;
        }
    }
}

int join_handshake(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine,
                   NET_HELLO *theirs, const NET_WAITING &waiting, std::string *problem)
{
    ENetAddress to;
    // An address is read as one, without asking the resolver.
    if (enet_address_set_host_ip(&to, address.host.c_str()) != 0 &&
        enet_address_set_host(&to, address.host.c_str()) != 0) {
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
        cap_resends(peer);
        int result = next_event(link, waiting, &event, &gave_up);
        if (gave_up) {
            enet_peer_reset(peer);
            link->peer = nullptr;
            return 0;
        }
        if (result == 0)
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
            if (message.kind == MSG_REFUSE || message.kind == MSG_NO_VIEW) {
                if (message.kind == MSG_REFUSE)
                    *problem =
                        "krel: the game at " + where(address) + " has its two players already";
                else if (message.reason == NO_VIEW_FULL)
                    *problem = "krel: the game at " + where(address) + " has its " +
                               std::to_string(NET_MOST_VIEWERS) + " viewers already";
                else
                    *problem = "krel: the game at " + where(address) +
                               " has not begun: watch once both players are in";
                enet_peer_reset(peer);
                link->peer = nullptr;
                return -1;
            }
            if (message.kind != MSG_HELLO)
                continue;
            *theirs = message.hello;
            std::string difference = hello_difference(mine, *theirs);
            if (!difference.empty()) {
                *problem = differs(mine, address, difference);
                close_link(link);
                return -1;
            }
            if (!agree_keys(link, false, *theirs, problem)) {
                close_link(link);
                return -1;
            }
            start_game(link);
            return 1;
        }
    }
    enet_peer_reset(peer);
    link->peer = nullptr;
    *problem = connected ? "krel: the game at " + where(address) + " did not answer"
                         : "krel: nobody answered at " + where(address);
    return -1;
}

void forget_host(ENetHost *host)
{
    std::lock_guard<std::mutex> hold(links_lock);
    links_by_host.erase(host);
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

bool parse_join_address(const std::string &text, NET_ADDRESS *address, std::string *problem,
                        const std::string &option)
{
    size_t colon = text.find(':');
    if (text.find_first_of("[]") != std::string::npos ||
        (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)) {
        *problem = option + " speaks IPv4 only: give a name or an IPv4 address, not '" + text + "'";
        return false;
    }
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    int port = NET_DEFAULT_PORT;
    if (colon != std::string::npos && !parse_port(text.substr(colon + 1), &port)) {
        *problem =
            option + " wants HOST or HOST:PORT with a port from 1 to 65535, not '" + text + "'";
        return false;
    }
    if (host.empty()) {
        *problem = option + " wants the other machine's name or address, not '" + text + "'";
        return false;
    }
    address->host = host;
    address->port = port;
    return true;
}

std::vector<std::string> local_addresses(int port)
{
    std::vector<std::string> found, loopback;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        const in_addr &ip = reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr;
        if (!inet_ntop(AF_INET, &ip, text, sizeof text))
            continue;
        std::string entry = std::string(text) + ":" + std::to_string(port);
        (a->ifa_flags & IFF_LOOPBACK ? loopback : found).push_back(entry);
    }
    freeifaddrs(list);
    return found.empty() ? loopback : found;
}

int open_link(NET_LINK *link, const NET_ADDRESS &address, const NET_HELLO &mine, NET_HELLO *theirs,
              const NET_WAITING &waiting, std::string *problem)
{
    if (!start_library(problem))
        return -1;
    NET_HELLO hello = mine;
    if (!make_keypair(&link->keys)) {
        *problem = "krel: the cryptography library could not start";
        return -1;
    }
    std::copy(link->keys.public_key, link->keys.public_key + NET_KEY_BYTES, hello.public_key);
    link->hello = hello;
    bool hosting = address.host.empty();
    ENetAddress here;
    here.host = ENET_HOST_ANY;
    here.port = static_cast<enet_uint16>(address.port);
    link->host = enet_host_create(hosting ? &here : nullptr, hosting ? PEER_PLACES : 1,
                                  NET_CHANNEL_COUNT, 0, 0);
    if (!link->host) {
        *problem = hosting ? "krel: cannot host on port " + std::to_string(address.port) +
                                 " (is another game using it?)"
                           : "krel: the network library could not start a connection";
        return -1;
    }
    link->host->maximumPacketSize = LARGEST_PACKET;
    link->host->maximumWaitingData = MOST_WAITING_DATA;
    link->host->duplicatePeers = PLACES_PER_ADDRESS;
    link->host->intercept = intercept;
    {
        std::lock_guard<std::mutex> hold(links_lock);
        links_by_host[link->host] = link;
    }
    int result = hosting ? host_handshake(link, hello, theirs, waiting, problem)
                         : join_handshake(link, address, hello, theirs, waiting, problem);
    if (result != 1)
        close_link(link, 0);
    return result;
}

void send_message(NET_LINK *link, const std::vector<unsigned char> &bytes, bool reliable)
{
    if (!link->peer || link->gone)
        return;
    int channel = reliable ? CHANNEL_RELIABLE : CHANNEL_INPUTS;
    std::vector<unsigned char> sealed;
    const std::vector<unsigned char> &out =
        link->seal.ready ? (sealed = seal_message(&link->seal, channel, bytes)) : bytes;
    ENetPacket *packet =
        enet_packet_create(out.data(), out.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet && enet_peer_send(link->peer, static_cast<enet_uint8>(channel), packet) != 0)
        enet_packet_destroy(packet);
}

void flush_link(NET_LINK *link)
{
    if (!link->host || link->gone)
        return;
    enet_host_flush(link->host);
    count_traffic(link);
}

bool poll_link(NET_LINK *link, const std::function<void(const NET_MESSAGE &)> &handle)
{
    if (!link->host || link->gone)
        return false;
    ENetEvent event;
    if (link->peer)
        cap_resends(link->peer);
    // Bounded, so that a flood of datagrams cannot hold the frame up. A
    // failed send or receive (a firewall's refusal, a full buffer, a
    // datagram too long) may pass; only silence says the player is gone.
    for (int events = 0; events < 256; events++) {
        int result = enet_host_service(link->host, &event, 0);
        if (result < 0)
            continue;
        if (result == 0)
            break;
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            // A viewer says who it is first.
            if (event.peer != link->peer && !link->stream)
                refuse(event.peer);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (event.peer == link->peer) {
                link->gone = true;
                link->peer = nullptr;
            } else {
                drop_viewer(link, event.peer);
            }
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE && event.peer != link->peer) {
            take_other(link, event.peer, event.channelID, event.packet);
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            ENetPacket *packet = event.packet;
            size_t size = 0;
            bool authentic =
                open_sealed(&link->seal, event.channelID, packet->data, packet->dataLength, &size);
            NET_MESSAGE message;
            bool ok = authentic && decode_message(packet->data, size, &message);
            enet_packet_destroy(packet);
            if (!authentic)
                link->forged_dropped++;
            if (ok) {
                link->last_heard = enet_time_get();
                link->peer_left = link->peer_left || message.kind == MSG_LEAVE;
                handle(message);
                // The handler may have closed the link.
                if (!link->host)
                    return false;
            }
        }
        if (link->gone)
            break;
    }
    if (link->host->peerCount > 1)
        evict_strangers(link);
    count_traffic(link);
    if (!link->gone && enet_time_get() - link->last_heard > NET_SILENCE_MS)
        link->gone = true;
    return !link->gone;
}

void stream_to_viewers(NET_LINK *link)
{
    if (!link->host || !link->stream || link->viewers.empty())
        return;
    uint32_t now = enet_time_get();
    uint64_t earned = uint64_t(now - link->budget_at) * STREAM_BYTES_PER_S / 1000;
    if (earned > 0) {
        link->stream_budget =
            static_cast<uint32_t>(std::min<uint64_t>(link->stream_budget + earned, STREAM_BURST));
        link->budget_at = now;
    }
    const std::vector<unsigned char> &bytes = *link->stream;
    // A different viewer first each time, so that none waits on the others.
    size_t count = link->viewers.size();
    size_t first = now % count;
    for (size_t k = 0; k < count; k++) {
        NET_VIEWER &viewer = link->viewers[(first + k) % count];
        while (viewer.sent < bytes.size() && link->stream_budget > 0 &&
               enet_list_size(&viewer.peer->sentReliableCommands) +
                       enet_list_size(&viewer.peer->outgoingCommands) <
                   STREAM_IN_FLIGHT) {
            size_t piece = std::min<size_t>(NET_STREAM_PIECE, bytes.size() - viewer.sent);
            piece = std::min<size_t>(piece, link->stream_budget);
            send_to_viewer(&viewer, encode_stream(static_cast<uint32_t>(viewer.sent),
                                                  static_cast<uint32_t>(bytes.size()),
                                                  bytes.data() + viewer.sent, piece));
            viewer.sent += piece;
            link->stream_budget -= static_cast<uint32_t>(piece);
        }
        if (now - viewer.sent_at >= STREAM_QUIET_MS)
            send_to_viewer(&viewer, encode_stream(static_cast<uint32_t>(viewer.sent),
                                                  static_cast<uint32_t>(bytes.size()), nullptr, 0));
    }
}

void close_link(NET_LINK *link, uint32_t limit_ms)
{
    if (!link->host)
        return;
    // The viewers have the whole game, however the pace had it.
    for (NET_VIEWER &viewer : link->viewers) {
        const std::vector<unsigned char> &bytes = *link->stream;
        for (; viewer.sent < bytes.size(); viewer.sent += NET_STREAM_PIECE)
            send_to_viewer(&viewer,
                           encode_stream(static_cast<uint32_t>(viewer.sent),
                                         static_cast<uint32_t>(bytes.size()),
                                         bytes.data() + viewer.sent, bytes.size() - viewer.sent));
        viewer.sent = bytes.size();
        send_to_viewer(&viewer, encode_leave(LEAVE_QUIT));
        enet_peer_disconnect_later(viewer.peer, 0);
    }
    bool player = link->peer && !link->gone;
    if (player)
        enet_peer_disconnect_later(link->peer, 0);
    auto anyone_there = [&] {
        if (player && link->peer->state != ENET_PEER_STATE_DISCONNECTED)
            return true;
        for (const NET_VIEWER &viewer : link->viewers)
            if (viewer.peer->state != ENET_PEER_STATE_DISCONNECTED)
                return true;
        return false;
    };
    if (player || !link->viewers.empty()) {
        uint32_t started = enet_time_get();
        ENetEvent event;
        while (enet_time_get() - started < limit_ms && anyone_there()) {
            if (player)
                cap_resends(link->peer);
            int result = enet_host_service(link->host, &event, WAIT_STEP_MS);
            if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        enet_host_flush(link->host);
    }
    link->viewers.clear();
    count_traffic(link);
    forget_host(link->host);
    enet_host_destroy(link->host);
    link->host = nullptr;
    link->peer = nullptr;
    link->gone = true;
    link->seal = NET_SEAL{};
}
