#include "net/seal.h"

#include <sodium.h>

namespace {

static_assert(NET_KEY_BYTES == crypto_kx_PUBLICKEYBYTES, "public key size");
static_assert(NET_KEY_BYTES == crypto_kx_SECRETKEYBYTES, "secret key size");
static_assert(NET_KEY_BYTES == crypto_kx_SESSIONKEYBYTES, "session key size");
static_assert(NET_KEY_BYTES == crypto_aead_chacha20poly1305_ietf_KEYBYTES, "tag key size");
const size_t FULL_TAG_BYTES = crypto_aead_chacha20poly1305_ietf_ABYTES;
// The low half of the counter goes on the wire, and the first half of the
// tag: forging one still takes 2^64 tries on average, and the traffic
// stays small.
const size_t COUNTER_BYTES = 2;
const size_t TAG_BYTES = 8;
static_assert(NET_SEAL_BYTES == COUNTER_BYTES + TAG_BYTES, "seal size");
static_assert(TAG_BYTES <= FULL_TAG_BYTES, "tag size");

void make_nonce(int channel, uint32_t counter, unsigned char nonce[])
{
    for (size_t i = 0; i < crypto_aead_chacha20poly1305_ietf_NPUBBYTES; i++)
        nonce[i] = 0;
    nonce[0] = static_cast<unsigned char>(channel);
    for (int i = 0; i < 4; i++)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
}

// The message and the counter's low half are the tag's additional data,
// the whole counter its nonce; nothing is encrypted, since nothing in a
// game is secret.
void make_tag(const unsigned char key[], int channel, uint32_t counter, const unsigned char *data,
              size_t size, unsigned char tag[])
{
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    make_nonce(channel, counter, nonce);
    unsigned char nothing[1] = {0};
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(nothing, tag, nullptr, nothing, 0, data,
                                                       size, nullptr, nonce, key);
}

// The whole counter nearest the last one heard whose low half is low;
// counters more than half the range behind or ahead name others, whose
// tags then fail.
uint32_t whole_counter(uint32_t heard, unsigned low)
{
    uint16_t ahead = static_cast<uint16_t>(low - (heard & 0xffff));
    return ahead < 0x8000 ? heard + ahead : heard - (0x10000u - ahead);
}

bool verify(const NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
            uint32_t *counter)
{
    if (!seal->ready || channel < 0 || channel >= NET_SEAL_CHANNELS || size < NET_SEAL_BYTES)
        return false;
    size_t signed_size = size - TAG_BYTES;
    const unsigned char *c = data + signed_size - COUNTER_BYTES;
    *counter = whole_counter(seal->heard[channel], c[0] | c[1] << 8);
    unsigned char tag[FULL_TAG_BYTES];
    make_tag(seal->receive_key, channel, *counter, data, signed_size, tag);
    return sodium_memcmp(tag, data + signed_size, TAG_BYTES) == 0;
}

} // namespace

bool make_keypair(NET_KEYPAIR *pair)
{
    if (sodium_init() < 0)
        return false;
    crypto_kx_keypair(pair->public_key, pair->secret_key);
    return true;
}

bool start_seal(NET_SEAL *seal, bool hosting, const NET_KEYPAIR &mine,
                const unsigned char theirs[NET_KEY_BYTES])
{
    *seal = NET_SEAL{};
    int result = hosting ? crypto_kx_server_session_keys(seal->receive_key, seal->send_key,
                                                         mine.public_key, mine.secret_key, theirs)
                         : crypto_kx_client_session_keys(seal->receive_key, seal->send_key,
                                                         mine.public_key, mine.secret_key, theirs);
    seal->ready = result == 0;
    return seal->ready;
}

std::vector<unsigned char> seal_message(NET_SEAL *seal, int channel,
                                        const std::vector<unsigned char> &message)
{
    uint32_t counter = ++seal->sent[channel];
    std::vector<unsigned char> bytes = message;
    bytes.push_back(static_cast<unsigned char>(counter));
    bytes.push_back(static_cast<unsigned char>(counter >> 8));
    unsigned char tag[FULL_TAG_BYTES];
    make_tag(seal->send_key, channel, counter, bytes.data(), bytes.size(), tag);
    bytes.insert(bytes.end(), tag, tag + TAG_BYTES);
    return bytes;
}

bool seal_is_authentic(const NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                       bool *fresh)
{
    uint32_t counter;
    if (!verify(seal, channel, data, size, &counter))
        return false;
    *fresh = counter > seal->heard[channel];
    return true;
}

bool open_sealed(NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                 size_t *size_out)
{
    uint32_t counter;
    if (!verify(seal, channel, data, size, &counter) || counter <= seal->heard[channel])
        return false;
    seal->heard[channel] = counter;
    *size_out = size - NET_SEAL_BYTES;
    return true;
}
