#include "net/seal.h"

#include <sodium.h>

namespace {

static_assert(NET_KEY_BYTES == crypto_kx_PUBLICKEYBYTES, "public key size");
static_assert(NET_KEY_BYTES == crypto_kx_SECRETKEYBYTES, "secret key size");
static_assert(NET_KEY_BYTES == crypto_kx_SESSIONKEYBYTES, "session key size");
static_assert(NET_KEY_BYTES == crypto_aead_chacha20poly1305_ietf_KEYBYTES, "tag key size");
const size_t TAG_BYTES = crypto_aead_chacha20poly1305_ietf_ABYTES;
static_assert(NET_SEAL_BYTES == 4 + TAG_BYTES, "seal size");

void make_nonce(int channel, uint32_t counter, unsigned char nonce[])
{
    for (size_t i = 0; i < crypto_aead_chacha20poly1305_ietf_NPUBBYTES; i++)
        nonce[i] = 0;
    nonce[0] = static_cast<unsigned char>(channel);
    for (int i = 0; i < 4; i++)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
}

// The message and its counter are the tag's additional data; nothing is
// encrypted, since nothing in a game is secret.
bool verify(const unsigned char key[], int channel, const unsigned char *data, size_t size,
            uint32_t *counter)
{
    if (channel < 0 || channel >= NET_SEAL_CHANNELS || size < NET_SEAL_BYTES)
        return false;
    size_t signed_size = size - TAG_BYTES;
    const unsigned char *c = data + signed_size - 4;
    *counter = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    make_nonce(channel, *counter, nonce);
    unsigned char nothing[1] = {0};
    return crypto_aead_chacha20poly1305_ietf_decrypt_detached(nothing, nullptr, nothing, 0,
                                                              data + signed_size, data, signed_size,
                                                              nonce, key) == 0;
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
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<unsigned char>(counter >> (8 * i)));
    unsigned char nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    make_nonce(channel, counter, nonce);
    unsigned char tag[TAG_BYTES];
    unsigned char nothing[1] = {0};
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(nothing, tag, nullptr, nothing, 0,
                                                       bytes.data(), bytes.size(), nullptr, nonce,
                                                       seal->send_key);
    bytes.insert(bytes.end(), tag, tag + TAG_BYTES);
    return bytes;
}

bool seal_is_authentic(const NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                       bool *fresh)
{
    uint32_t counter;
    if (!seal->ready || !verify(seal->receive_key, channel, data, size, &counter))
        return false;
    *fresh = counter > seal->heard[channel];
    return true;
}

bool open_sealed(NET_SEAL *seal, int channel, const unsigned char *data, size_t size,
                 size_t *size_out)
{
    uint32_t counter;
    if (!seal->ready || !verify(seal->receive_key, channel, data, size, &counter) ||
        counter <= seal->heard[channel])
        return false;
    seal->heard[channel] = counter;
    *size_out = size - NET_SEAL_BYTES;
    return true;
}
