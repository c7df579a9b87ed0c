/*
 * Turns each network message into bytes and back: one kind byte, then the fields in a fixed order,
 * low byte first. The encode functions fill a WRITER or list the bytes directly, while
 * decode_message reads the kind and hands a READER to the matching branch. The two sides share no
 * description of the layout, so an encoder and its decoder must change together. Decoding returns
 * false for truncated input, values out of range and trailing bytes, except that a hello of
 * another protocol passes with its rest unread. hello_difference then explains why two decoded
 * hellos cannot play together.
 */
#include "net/message.h"

#include <algorithm>

#include "pilot/pilot.h"

namespace {

const unsigned char MAGIC[4] = {'K', 'R', 'E', 'L'};

struct WRITER {
    std::vector<unsigned char> bytes;
    void u8(unsigned value)
    {
        bytes.push_back(static_cast<unsigned char>(value));
    }
    // Low byte first whatever the machine's own order: 0x1234 goes out as 34 12. The wider writers
    // build on this one, and bits above the sixteenth are lost.
    void u16(unsigned value)
    {
        u8(value & 0xff);
        u8(value >> 8 & 0xff);
    }
    void u32(uint32_t value)
    {
        u16(value & 0xffff);
        u16(value >> 16);
    }
    void u64(uint64_t value)
    {
        u32(static_cast<uint32_t>(value));
        u32(static_cast<uint32_t>(value >> 32));
    }
};

// Every read checks the bytes left; once one fails, all later ones do.
struct READER {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    bool has(size_t n)
    {
        // at never passes size, so the subtraction cannot wrap, whereas at + n could for a huge n.
        ok = ok && size - at >= n;
        return ok;
    }
    unsigned u8()
    {
        // A failed read gives 0 and does not advance, so a decoder may read several fields and
        // test ok or done() once at the end.
        return has(1) ? data[at++] : 0;
    }
    unsigned u16()
    {
        // Read in a statement of its own, because C++ does not fix which operand of | is evaluated
        // first and the bytes could come out swapped.
        unsigned low = u8();
        return low | u8() << 8;
    }
    uint32_t u32()
    {
        uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    uint64_t u64()
    {
        uint64_t low = u32();
        return low | static_cast<uint64_t>(u32()) << 32;
    }
    bool done() const
    {
        return ok && at == size;
    }
};

bool decode_hello(READER *in, NET_HELLO *hello)
{
    for (unsigned char m : MAGIC)
        if (in->u8() != m)
            return false;
    // A hello cut off here must not pass for another protocol, hence the test of ok below; it goes
    // on reading zeros and is refused further down.
    hello->protocol = static_cast<uint16_t>(in->u16());
    // Another protocol's hello may be laid out otherwise: its number is
    // enough to say why the two cannot play.
    if (in->ok && hello->protocol != NET_PROTOCOL) {
        // Kept aside because the reset wipes the whole struct, so that no field of an earlier
        // hello survives beside the foreign number.
        uint16_t protocol = hello->protocol;
        *hello = NET_HELLO{};
        hello->protocol = protocol;
        return true;
    }
    hello->seed = in->u32();
    hello->data_hash = in->u64();
    hello->angle_hash = in->u64();
    for (unsigned char &b : hello->public_key)
        b = static_cast<unsigned char>(in->u8());
    hello->role = static_cast<unsigned char>(in->u8());
    if (hello->role > ROLE_VIEWER)
        return false;
    hello->input_delay = static_cast<uint16_t>(in->u16());
    if (hello->input_delay > NET_MAX_INPUT_DELAY)
        return false;
    hello->pilot_level = static_cast<unsigned char>(in->u8());
    if (hello->pilot_level < PILOT_LOWEST_LEVEL || hello->pilot_level > PILOT_HIGHEST_LEVEL)
        return false;
    unsigned length = in->u8();
    if (length > NET_MAX_VERSION || !in->has(length))
        return false;
    hello->version.clear();
    for (unsigned i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(in->u8());
        // It may be printed, so nothing that could upset a terminal.
        if (c < 0x20 || c > 0x7e)
            return false;
        hello->version.push_back(static_cast<char>(c));
    }
    return in->done();
}

bool decode_inputs(READER *in, NET_INPUTS *inputs)
{
    inputs->first = in->u32();
    inputs->acked = in->u32();
    // Sent as its 16-bit pattern, so a negative value survives: 0xfffe comes back as -2.
    inputs->late = static_cast<int16_t>(in->u16());
    inputs->controls.clear();
    // The rest is pairs of run length and value, with no count before them. An odd last byte fails
    // the read of its value, a run of 0 is refused, and the limit is tested before the vector
    // grows. No pairs at all is valid.
    while (in->ok && in->at < in->size) {
        unsigned run = in->u8();
        unsigned value = in->u8();
        if (!in->ok || run == 0 || inputs->controls.size() + run > NET_MAX_INPUTS)
            return false;
        inputs->controls.insert(inputs->controls.end(), run, static_cast<unsigned char>(value));
    }
    return in->done();
}

} // namespace

std::vector<unsigned char> encode_hello(const NET_HELLO &hello)
{
    WRITER out;
    out.u8(MSG_HELLO);
    for (unsigned char m : MAGIC)
        out.u8(m);
    out.u16(hello.protocol);
    out.u32(hello.seed);
    out.u64(hello.data_hash);
    out.u64(hello.angle_hash);
    out.bytes.insert(out.bytes.end(), hello.public_key, hello.public_key + NET_KEY_BYTES);
    out.u8(hello.role);
    out.u16(hello.input_delay);
    out.u8(hello.pilot_level);
    // The decoder refuses a longer version outright, so it is cut here, and the length byte must
    // count what is really written.
    size_t length = std::min<size_t>(hello.version.size(), NET_MAX_VERSION);
    out.u8(static_cast<unsigned>(length));
    out.bytes.insert(out.bytes.end(), hello.version.begin(), hello.version.begin() + length);
    return out.bytes;
}

std::vector<unsigned char> encode_inputs(const NET_INPUTS &inputs)
{
    WRITER out;
    out.u8(MSG_INPUTS);
    out.u32(inputs.first);
    out.u32(inputs.acked);
    out.u16(static_cast<uint16_t>(inputs.late));
    // Controls beyond the limit are dropped from the end, so first still belongs to the first one
    // sent.
    size_t count = std::min<size_t>(inputs.controls.size(), NET_MAX_INPUTS);
    // Equal neighbours become one pair: 5 5 5 0 is sent as 3 5 1 0. A run stops at 255, the most
    // its byte can hold, and the next pair carries on with the same value.
    for (size_t i = 0; i < count;) {
        unsigned char value = inputs.controls[i];
        size_t run = 1;
        while (i + run < count && run < 255 && inputs.controls[i + run] == value)
            run++;
        out.u8(static_cast<unsigned>(run));
        out.u8(value);
        i += run;
    }
    return out.bytes;
}

std::vector<unsigned char> encode_hash(uint32_t moment, uint64_t hash)
{
    WRITER out;
    out.u8(MSG_HASH);
    out.u32(moment);
    out.u64(hash);
    return out.bytes;
}

static std::vector<unsigned char> encode_moment(NET_KIND kind, uint32_t moment)
{
    WRITER out;
    out.u8(kind);
    out.u32(moment);
    return out.bytes;
}

std::vector<unsigned char> encode_pause(uint32_t moment)
{
    return encode_moment(MSG_PAUSE, moment);
}

std::vector<unsigned char> encode_resume(uint32_t moment)
{
    return encode_moment(MSG_RESUME, moment);
}

std::vector<unsigned char> encode_leave(unsigned char reason)
{
    return {MSG_LEAVE, reason};
}

std::vector<unsigned char> encode_refuse()
{
    return {MSG_REFUSE};
}

std::vector<unsigned char> encode_stream(uint32_t offset, uint32_t total,
                                         const unsigned char *bytes, size_t count)
{
    WRITER out;
    out.u8(MSG_STREAM);
    out.u32(offset);
    out.u32(total);
    // At most one piece goes into a message, so a caller with more must advance by what was taken,
    // not by the count it passed.
    count = std::min<size_t>(count, NET_STREAM_PIECE);
    out.bytes.insert(out.bytes.end(), bytes, bytes + count);
    return out.bytes;
}

std::vector<unsigned char> encode_no_view(unsigned char reason)
{
    return {MSG_NO_VIEW, reason};
}

// Only the fields of the kind found are written, and a false return may leave them half filled, so
// message is to be used only after true. Empty data reads as kind 0 with ok already false, and is
// refused whichever branch it takes.
bool decode_message(const unsigned char *data, size_t size, NET_MESSAGE *message)
{
    READER in{data, size};
    unsigned kind = in.u8();
    message->kind = static_cast<NET_KIND>(kind);
    switch (kind) {
    case MSG_HELLO:
        return decode_hello(&in, &message->hello);
    case MSG_INPUTS:
        return decode_inputs(&in, &message->inputs);
    case MSG_HASH:
        message->moment = in.u32();
        message->hash = in.u64();
        return in.done();
    case MSG_PAUSE:
    case MSG_RESUME:
        message->moment = in.u32();
        return in.done();
    case MSG_LEAVE:
        message->reason = static_cast<unsigned char>(in.u8());
        return in.done() && message->reason <= LEAVE_DISAGREE;
    case MSG_REFUSE:
        return in.done();
    case MSG_STREAM:
        message->offset = in.u32();
        message->total = in.u32();
        // The sum is made in 64 bits: offset 0xffffffff with 2 bytes would wrap to 1 in 32 and
        // seem to fit the total. An empty piece passes if its offset is within the total.
        if (!in.ok || size - in.at > NET_STREAM_PIECE ||
            uint64_t(message->offset) + (size - in.at) > message->total)
            return false;
        message->bytes.assign(data + in.at, data + size);
        return true;
    case MSG_NO_VIEW:
        message->reason = static_cast<unsigned char>(in.u8());
        return in.done() && message->reason <= NO_VIEW_NOT_BEGUN;
    default:
        return false;
    }
}

std::string hello_difference(const NET_HELLO &mine, const NET_HELLO &theirs)
{
    // Must come first: a hello of another protocol was decoded with its other fields at their
    // defaults, so comparing those would give a false reason. An empty result means the two agree;
    // seed, role, input delay and pilot level are not compared.
    if (mine.protocol != theirs.protocol)
        return "network protocol " + std::to_string(theirs.protocol) + ", this one " +
               std::to_string(mine.protocol);
    if (mine.version != theirs.version)
        return "version " + theirs.version + ", this one " + mine.version;
    if (mine.data_hash != theirs.data_hash)
        return "another resource file (krel.dat)";
    if (mine.angle_hash != theirs.angle_hash)
        return "its maths library computes the angle tables differently";
    return "";
}
