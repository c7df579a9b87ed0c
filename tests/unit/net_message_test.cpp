/*
 * Checks the byte format of the network messages from both sides: what the encoders write must
 * decode to the same values, and bytes that break the format must be refused. The round-trip tests
 * put values near the limits through an encoder and the shared decoding helper. The refusal test
 * builds its bytes from valid encodings or by hand, so it depends on the exact field order and
 * must change with it. The last test compares two greetings in memory, without encoding them, and
 * looks for the words that name their difference. The tests share no state.
 */
#include <gtest/gtest.h>

#include "net/message.h"
#include "pilot/pilot.h"

namespace {

// The expectation here is not fatal: after a failed decode the caller still gets the message and
// goes on to its own comparisons, so one bad encoding can show up as several failures.
NET_MESSAGE decoded(const std::vector<unsigned char> &bytes)
{
    NET_MESSAGE message;
    EXPECT_TRUE(decode_message(bytes.data(), bytes.size(), &message));
    return message;
}

TEST(NetMessage, EveryKindComesBackAsSent)
{
    NET_HELLO hello;
    hello.seed = 0xdeadbeef;
    hello.data_hash = 0x0123456789abcdefULL;
    hello.angle_hash = 0xfedcba9876543210ULL;
    hello.version = "1.0.0";
    hello.pilot_level = 5;
    // The largest delay still accepted; the malformed cases try one more and expect a refusal.
    hello.input_delay = NET_MAX_INPUT_DELAY;
    hello.role = ROLE_VIEWER;
    NET_MESSAGE got = decoded(encode_hello(hello));
    EXPECT_EQ(MSG_HELLO, got.kind);
    // The test never sets the protocol, so this shows that a greeting carries the right one
    // without the caller's help.
    EXPECT_EQ(NET_PROTOCOL, got.hello.protocol);
    EXPECT_EQ(hello.seed, got.hello.seed);
    EXPECT_EQ(hello.data_hash, got.hello.data_hash);
    EXPECT_EQ(hello.version, got.hello.version);
    EXPECT_EQ(5, got.hello.pilot_level);
    EXPECT_EQ(NET_MAX_INPUT_DELAY, got.hello.input_delay);
    EXPECT_EQ(ROLE_VIEWER, got.hello.role);

    got = decoded(encode_hash(0xfffffff0u, 0xfedcba9876543210ULL));
    EXPECT_EQ(MSG_HASH, got.kind);
    EXPECT_EQ(0xfffffff0u, got.moment);
    EXPECT_EQ(0xfedcba9876543210ULL, got.hash);

    got = decoded(encode_pause(60000));
    EXPECT_EQ(MSG_PAUSE, got.kind);
    EXPECT_EQ(60000u, got.moment);

    // 70000 does not fit in 16 bits: a moment cut to two bytes would come back as 4464, which the
    // 60000 above would not reveal.
    got = decoded(encode_resume(70000));
    EXPECT_EQ(MSG_RESUME, got.kind);
    EXPECT_EQ(70000u, got.moment);

    got = decoded(encode_leave(LEAVE_DISAGREE));
    EXPECT_EQ(MSG_LEAVE, got.kind);
    EXPECT_EQ(LEAVE_DISAGREE, got.reason);

    EXPECT_EQ(MSG_REFUSE, decoded(encode_refuse()).kind);

    got = decoded(encode_no_view(NO_VIEW_NOT_BEGUN));
    EXPECT_EQ(MSG_NO_VIEW, got.kind);
    EXPECT_EQ(NO_VIEW_NOT_BEGUN, got.reason);

    // A whole piece, and none at all, which only says the host is there.
    std::vector<unsigned char> piece(NET_STREAM_PIECE);
    // Stepping by 7 makes neighbouring bytes differ, and any 256 in a row are all different, so a
    // shifted or repeated byte shows in the comparison.
    for (size_t i = 0; i < piece.size(); i++)
        piece[i] = static_cast<unsigned char>(i * 7);
    // The piece ends exactly at the total, which is the last position allowed. The offset is above
    // the signed 32-bit range, so it must stay unsigned all the way.
    got = decoded(
        encode_stream(0x89abcdefu, 0x89abcdefu + NET_STREAM_PIECE, piece.data(), piece.size()));
    EXPECT_EQ(MSG_STREAM, got.kind);
    EXPECT_EQ(0x89abcdefu, got.offset);
    EXPECT_EQ(0x89abcdefu + NET_STREAM_PIECE, got.total);
    EXPECT_EQ(piece, got.bytes);
    got = decoded(encode_stream(12, 40, nullptr, 0));
    EXPECT_EQ(12u, got.offset);
    EXPECT_EQ(40u, got.total);
    EXPECT_TRUE(got.bytes.empty());
}

// Runs longer than one count byte holds, single changes, the computer's bit,
// and the most a message may carry.
TEST(NetMessage, InputsKeepEveryMillisecondThroughTheRunCoding)
{
    NET_INPUTS inputs;
    inputs.first = 4000000000u;
    inputs.acked = 12345;
    inputs.late = -321;
    // The changes at 0 and 300 leave two runs of 299 equal controls. A count byte holds at most
    // 255, so each needs at least two pairs, such as 255 and 44.
    inputs.controls.assign(600, 0x14);
    inputs.controls[0] = 0;
    inputs.controls[300] = NET_COMPUTER | 0x01;
    // Resizing fills only the new places, so the 600 controls above stay as they are.
    inputs.controls.resize(NET_MAX_INPUTS - 10, 0x3f);
    inputs.controls.resize(NET_MAX_INPUTS, NET_COMPUTER | 0x10);
    std::vector<unsigned char> bytes = encode_inputs(inputs);
    EXPECT_GT(40u, bytes.size()) << "equal controls must not cost a byte each";
    NET_MESSAGE got = decoded(bytes);
    EXPECT_EQ(MSG_INPUTS, got.kind);
    EXPECT_EQ(inputs.first, got.inputs.first);
    EXPECT_EQ(inputs.acked, got.inputs.acked);
    EXPECT_EQ(-321, got.inputs.late);
    EXPECT_EQ(inputs.controls, got.inputs.controls);

    // With no controls the message is its header alone, and that is still valid.
    inputs.controls.clear();
    EXPECT_TRUE(decoded(encode_inputs(inputs)).inputs.controls.empty());
}

TEST(NetMessage, MalformedMessagesAreDropped)
{
    // An empty version puts its length in the last byte, so the offsets below are counted back
    // from the end.
    std::vector<unsigned char> hello = encode_hello(NET_HELLO{});
    // The pilot's level and the version's length follow the fixed fields.
    const size_t pilot_at = hello.size() - 2, version_length_at = hello.size() - 1;
    std::vector<unsigned char> long_version = hello;
    // The length byte and the text agree with each other, so only the limit on the version can
    // refuse this one.
    long_version[version_length_at] = NET_MAX_VERSION + 1;
    long_version.resize(long_version.size() + NET_MAX_VERSION + 1, 'x');
    NET_HELLO with_text;
    with_text.version = "1.0";
    std::vector<unsigned char> control_char = encode_hello(with_text);
    control_char.back() = '\033';
    auto with_pilot_level = [&](unsigned level) {
        std::vector<unsigned char> bytes = hello;
        bytes[pilot_at] = static_cast<unsigned char>(level);
        return bytes;
    };
    // The input delay's two bytes come just before the pilot's level.
    auto with_input_delay = [&](unsigned ms) {
        std::vector<unsigned char> bytes = hello;
        // Low byte first: 300 would be written as 0x2c, 0x01.
        bytes[pilot_at - 2] = static_cast<unsigned char>(ms & 0xff);
        bytes[pilot_at - 1] = static_cast<unsigned char>(ms >> 8);
        return bytes;
    };
    // The role comes just before the input delay.
    std::vector<unsigned char> unknown_role = hello;
    unknown_role[pilot_at - 3] = ROLE_VIEWER + 1;
    std::vector<unsigned char> bad_magic = hello;
    // Byte 0 is the kind, so this changes the magic and leaves the message a greeting.
    bad_magic[1] = 'X';
    // The total must stay above NET_STREAM_PIECE, or the bytes would also run past the total and
    // the piece limit would go untested.
    std::vector<unsigned char> long_stream = encode_stream(0, 5000, nullptr, 0);
    long_stream.resize(long_stream.size() + NET_STREAM_PIECE + 1, 1);
    const unsigned char three[3] = {1, 2, 3};

    std::vector<unsigned char> inputs = encode_inputs(NET_INPUTS{});
    auto with_pair = [&](unsigned run, unsigned value) {
        std::vector<unsigned char> bytes = inputs;
        bytes.push_back(static_cast<unsigned char>(run));
        bytes.push_back(static_cast<unsigned char>(value));
        return bytes;
    };
    std::vector<unsigned char> too_many = inputs;
    // The division rounds down, so one more pair always passes the limit: for a limit of 1000, 3 +
    // 1 pairs make 1020 milliseconds.
    for (int i = 0; i < NET_MAX_INPUTS / 255 + 1; i++) {
        too_many.push_back(255);
        too_many.push_back(0);
    }
    std::vector<unsigned char> odd_pair = with_pair(3, 1);
    odd_pair.push_back(2);

    std::vector<unsigned char> hash = encode_hash(1000, 1);
    std::vector<unsigned char> long_hash = hash;
    long_hash.push_back(0);
    std::vector<unsigned char> short_hash(hash.begin(), hash.end() - 1);

    // In the stream cases, 10 + 3 passes a total of 12, and 0xffffffff + 1 wraps to 0 in 32 bits,
    // so a sum kept in 32 bits would seem to fit.
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"nothing", {}},
        {"unknown kind", {0x7f, 0, 0, 0}},
        {"kind zero", {0}},
        {"hello cut short", std::vector<unsigned char>(hello.begin(), hello.end() - 1)},
        {"hello with a byte more",
         [&] {
             auto b = hello;
             b.push_back(0);
             return b;
         }()},
        {"hello with the wrong magic", bad_magic},
        {"version too long", long_version},
        {"version with a control character", control_char},
        {"inputs cut in the header", std::vector<unsigned char>(inputs.begin(), inputs.end() - 1)},
        {"a run of zero", with_pair(0, 1)},
        {"pilot level zero", with_pilot_level(0)},
        {"input delay past the most", with_input_delay(NET_MAX_INPUT_DELAY + 1)},
        // Levels above the highest the pilot flies would reach past its tables.
        {"pilot level one past the highest", with_pilot_level(PILOT_HIGHEST_LEVEL + 1)},
        {"pilot level nine", with_pilot_level(9)},
        {"more milliseconds than allowed", too_many},
        {"half a pair", odd_pair},
        {"hash short", short_hash},
        {"hash long", long_hash},
        {"resume long", {MSG_RESUME, 1, 2, 3, 4, 5}},
        {"pause short", {MSG_PAUSE, 1, 2, 3}},
        {"leave with an unknown reason", {MSG_LEAVE, 9}},
        {"leave without reason", {MSG_LEAVE}},
        {"refuse with a payload", {MSG_REFUSE, 0}},
        {"a role neither player nor viewer", unknown_role},
        {"stream longer than a piece", long_stream},
        {"stream without its whole offset", {MSG_STREAM, 1, 2, 3}},
        {"stream without its whole length", {MSG_STREAM, 1, 2, 3, 4, 5, 6, 7}},
        {"stream past the recording's length", encode_stream(10, 12, three, 3)},
        {"stream past four gigabytes", encode_stream(0xffffffffu, 0xffffffffu, three, 1)},
        {"no view with an unknown reason", {MSG_NO_VIEW, NO_VIEW_NOT_BEGUN + 1}},
        {"no view without reason", {MSG_NO_VIEW}},
    };
    // The empty case may hand over a null pointer with size 0, so the size has to be checked
    // before the kind is read.
    for (const auto &c : cases) {
        NET_MESSAGE message;
        EXPECT_FALSE(decode_message(c.bytes.data(), c.bytes.size(), &message)) << c.what;
    }
}

TEST(NetMessage, HelloDifferenceNamesWhatDiffers)
{
    NET_HELLO mine;
    mine.version = "1.0.0";
    mine.data_hash = 7;
    NET_HELLO theirs = mine;
    theirs.seed = 99; // the seed is the host's to choose, never a difference
    EXPECT_EQ("", hello_difference(mine, theirs));

    theirs.version = "1.1.0";
    EXPECT_NE(std::string::npos, hello_difference(mine, theirs).find("version 1.1.0"));
    // Starting again from a copy leaves one difference at a time, so a word found in the text can
    // come only from the field just changed.
    theirs = mine;
    theirs.data_hash = 8;
    EXPECT_NE(std::string::npos, hello_difference(mine, theirs).find("resource file"));
    theirs = mine;
    theirs.angle_hash = 9;
    EXPECT_NE(std::string::npos, hello_difference(mine, theirs).find("angle tables"));
    // The angle hash still differs here, so the protocol must be named even when something else is
    // wrong too.
    theirs.protocol = NET_PROTOCOL + 1;
    EXPECT_NE(std::string::npos, hello_difference(mine, theirs).find("protocol"));
}

} // namespace
