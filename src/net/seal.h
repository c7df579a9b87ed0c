// The authenticator on every message after the handshake: the two games
// agree two keys by an X25519 exchange of the public keys in their
// hellos, one for each direction, and each message carries the low half
// of a counter and the first 8 bytes of a ChaCha20-Poly1305 tag
// (libsodium) over the message, the whole counter and its channel. A changed byte, a message under
// another key, one moved to the other channel or one that was heard before is dropped.
#ifndef KREL_NET_SEAL_H
#define KREL_NET_SEAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

const size_t NET_KEY_BYTES = 32;
const size_t NET_SEAL_BYTES = 2 + 8; // the counter's low half and the tag

// One game's key pair, made afresh for each game.
struct NET_KEYPAIR {
    unsigned char public_key[NET_KEY_BYTES];
    unsigned char secret_key[NET_KEY_BYTES];
};

// Channels a seal keeps counters for, as the link's channels.
const int NET_SEAL_CHANNELS = 2;

struct NET_SEAL {
    bool ready = false;
    unsigned char send_key[NET_KEY_BYTES];
    unsigned char receive_key[NET_KEY_BYTES];
    uint32_t sent[NET_SEAL_CHANNELS] = {};
    // Each channel delivers in order, so a counter not above the last
    // one heard on its channel is a replay.
    uint32_t heard[NET_SEAL_CHANNELS] = {};
};

// False only when the library cannot start.
bool make_keypair(NET_KEYPAIR *pair);

// The host is the exchange's server, the joiner its client. False when
// the other's public key is unusable (a low-order point).
bool start_seal(NET_SEAL *seal, bool hosting, const NET_KEYPAIR &mine,
                const unsigned char theirs[NET_KEY_BYTES]);

// The message with its counter and tag appended.
std::vector<unsigned char> seal_message(NET_SEAL *seal, int channel,
                                        const std::vector<unsigned char> &message);

// Whether data is a message sealed under the other's key for channel,
// and *fresh whether its counter is above the last one heard there.
bool seal_is_authentic(const NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                       bool *fresh);

// True for an authentic message not heard before, which it takes the
// counter of, so that the same message heard again is refused;
// *size_out is the message's own length without the seal.
bool open_sealed(NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                 size_t *size_out);

#endif
