// The messages two games exchange in a network game: their layout on the
// wire and a decoder that checks every field before anything uses it, so
// that a damaged or hostile datagram is dropped instead of acted on.
#ifndef KREL_NET_MESSAGE_H
#define KREL_NET_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/seal.h"

// Raised whenever a message's layout or meaning changes.
const uint16_t NET_PROTOCOL = 8;
const int NET_DEFAULT_PORT = 28100;

// Beside the controls bits of one millisecond: the computer flies that
// ship.
const unsigned char NET_COMPUTER = 0x80;

// At most this many milliseconds of controls in one message, and at most
// this many characters of version text.
const int NET_MAX_INPUTS = 1024;
const int NET_MAX_VERSION = 32;
// The most --input-delay may hold back a player's controls, in ms.
const int NET_MAX_INPUT_DELAY = 200;

enum NET_KIND : unsigned char {
    MSG_HELLO = 1, // who I am; the host's carries the seed
    MSG_INPUTS,    // my controls for a span of milliseconds
    MSG_HASH,      // the game state's hash at one millisecond
    MSG_RESUME,    // the pause that began at a millisecond is over
    MSG_LEAVE,     // I am ending the game, and why
    MSG_REFUSE,    // the host has its player already
    MSG_PAUSE,     // the game pauses at a millisecond, unless you name a later one
    MSG_STREAM,    // to a viewer: the recording's bytes from an offset, and its length
    MSG_NO_VIEW,   // to a viewer: it cannot watch, and why
};

// Who says hello: one of the two players, or a viewer who only watches.
enum NET_ROLE : unsigned char { ROLE_PLAYER = 0, ROLE_VIEWER = 1 };

enum NET_NO_VIEW_REASON : unsigned char {
    NO_VIEW_FULL = 0,      // the host has its viewers already
    NO_VIEW_NOT_BEGUN = 1, // the host still waits for the other player
};

// The most viewers a host takes, and the most recording bytes in one
// stream message, small enough to need no fragments on any link.
const int NET_MOST_VIEWERS = 8;
const int NET_STREAM_PIECE = 1024;

enum NET_LEAVE_REASON : unsigned char {
    LEAVE_QUIT = 0,     // the player pressed Esc
    LEAVE_DISAGREE = 1, // my hash and yours differ
};

struct NET_HELLO {
    uint16_t protocol = NET_PROTOCOL;
    uint32_t seed = 0;
    uint64_t data_hash = 0;
    uint64_t angle_hash = 0;       // the sine and cosine tables, as this machine computed them
    uint16_t input_delay = 0;      // what this side asks, 0..NET_MAX_INPUT_DELAY ms
    unsigned char pilot_level = 3; // at which the computer flies this side's ship
    unsigned char role = ROLE_PLAYER;
    std::string version;
    unsigned char public_key[NET_KEY_BYTES] = {}; // this game's half of the key exchange
};

// Beside the controls: nothing heard yet to say how late it came.
const int16_t NET_UNKNOWN_LATE = INT16_MIN;

// Controls of milliseconds first .. first + controls.size() - 1, and the
// last millisecond of the receiver's controls the sender holds without a
// gap (acked), so that the receiver can forget what came before it; and
// how far the sender's game stood past the moment of acked when it came
// (late), with which the receiver, timing the sender's messages as well,
// finds where the two clocks stand apart whatever the delay each way.
struct NET_INPUTS {
    uint32_t first = 0;
    uint32_t acked = 0;
    int16_t late = NET_UNKNOWN_LATE;
    std::vector<unsigned char> controls;
};

struct NET_MESSAGE {
    NET_KIND kind = MSG_HELLO;
    NET_HELLO hello;
    NET_INPUTS inputs;
    uint32_t moment = 0;              // MSG_HASH, MSG_PAUSE and MSG_RESUME
    uint64_t hash = 0;                // MSG_HASH
    unsigned char reason = 0;         // MSG_LEAVE and MSG_NO_VIEW
    uint32_t offset = 0;              // MSG_STREAM: where in the recording bytes go
    uint32_t total = 0;               // MSG_STREAM: the recording's length on the host
    std::vector<unsigned char> bytes; // MSG_STREAM, 0..NET_STREAM_PIECE of them
};

std::vector<unsigned char> encode_hello(const NET_HELLO &hello);
// Runs of equal controls go as one count and one value, since controls
// stay the same for many milliseconds.
std::vector<unsigned char> encode_inputs(const NET_INPUTS &inputs);
std::vector<unsigned char> encode_hash(uint32_t moment, uint64_t hash);
std::vector<unsigned char> encode_pause(uint32_t moment);
std::vector<unsigned char> encode_resume(uint32_t moment);
std::vector<unsigned char> encode_leave(unsigned char reason);
std::vector<unsigned char> encode_refuse();
// No bytes at all says only that the host is still there.
std::vector<unsigned char> encode_stream(uint32_t offset, uint32_t total,
                                         const unsigned char *bytes, size_t count);
std::vector<unsigned char> encode_no_view(unsigned char reason);

// True and *message filled when data is one well-formed message; false
// for anything else, leaving the caller nothing to act on.
bool decode_message(const unsigned char *data, size_t size, NET_MESSAGE *message);

// What differs between two games' hellos, as the words after "differs: ";
// empty when they may play together.
std::string hello_difference(const NET_HELLO &mine, const NET_HELLO &theirs);

#endif
