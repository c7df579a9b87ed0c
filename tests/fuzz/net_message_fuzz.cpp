// libFuzzer target: bytes taken for a datagram from the other player go
// through the authenticator and the message decoder. Besides crashes and sanitizer reports, a
// message it accepts must come back the same through the encoder, or the
// two games would read one message two ways.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "net/message.h"
#include "net_fuzz_key.h"

static std::vector<unsigned char> encode(const NET_MESSAGE &m)
{
    switch (m.kind) {
    case MSG_HELLO:
        return encode_hello(m.hello);
    case MSG_INPUTS:
        return encode_inputs(m.inputs);
    case MSG_HASH:
        return encode_hash(m.moment, m.hash);
    case MSG_PAUSE:
        return encode_pause(m.moment);
    case MSG_RESUME:
        return encode_resume(m.moment);
    case MSG_LEAVE:
        return encode_leave(m.reason);
    case MSG_REFUSE:
        return encode_refuse();
    case MSG_STREAM:
        return encode_stream(m.offset, m.total, m.bytes.data(), m.bytes.size());
    case MSG_NO_VIEW:
        return encode_no_view(m.reason);
    }
    abort();
}

static bool same(const NET_MESSAGE &a, const NET_MESSAGE &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case MSG_HELLO:
        return a.hello.protocol == b.hello.protocol && a.hello.seed == b.hello.seed &&
               a.hello.data_hash == b.hello.data_hash && a.hello.version == b.hello.version &&
               a.hello.pilot_level == b.hello.pilot_level &&
               a.hello.input_delay == b.hello.input_delay && a.hello.role == b.hello.role &&
               std::equal(a.hello.public_key, a.hello.public_key + NET_KEY_BYTES,
                          b.hello.public_key);
    case MSG_INPUTS:
        return a.inputs.first == b.inputs.first && a.inputs.acked == b.inputs.acked &&
               a.inputs.controls == b.inputs.controls;
    case MSG_HASH:
        return a.moment == b.moment && a.hash == b.hash;
    case MSG_PAUSE:
    case MSG_RESUME:
        return a.moment == b.moment;
    case MSG_LEAVE:
    case MSG_NO_VIEW:
        return a.reason == b.reason;
    case MSG_STREAM:
        return a.offset == b.offset && a.total == b.total && a.bytes == b.bytes;
    default:
        return true;
    }
}

static int decoded(const uint8_t *data, size_t size)
{
    NET_MESSAGE message;
    if (!decode_message(data, size, &message))
        return 0;
    if (message.kind == MSG_INPUTS && message.inputs.controls.size() > NET_MAX_INPUTS)
        abort();
    std::vector<unsigned char> again = encode(message);
    NET_MESSAGE back;
    if (!decode_message(again.data(), again.size(), &back) || !same(message, back))
        abort();
    return 0;
}

// Each datagram as a whole message, and as one sealed for the inputs'
// channel: what opens is its own message, and never opens twice.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decoded(data, size);
    NET_SEAL seal = fuzz_seal();
    size_t message_size = 0;
    if (!open_sealed(&seal, 1, data, size, &message_size))
        return 0;
    if (message_size + NET_SEAL_BYTES != size || open_sealed(&seal, 1, data, size, &message_size))
        abort();
    return decoded(data, message_size);
}
