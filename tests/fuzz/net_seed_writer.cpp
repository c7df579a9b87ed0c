// Writes one seed file per kind of network message into the directory
// given: net_seed_writer tests/fuzz/net_corpus
#include <cstdio>
#include <string>

#include "net/message.h"
#include "net_fuzz_key.h"

static bool write(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failed close counts as failure too, since
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_seed_writer DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    NET_HELLO hello;
    hello.seed = 12345;
    hello.data_hash = 0x1122334455667788ULL;
    hello.version = "1.0.0";
    NET_INPUTS inputs;
    inputs.first = 1000;
    inputs.acked = 990;
    inputs.controls = {0, 0, 0, 0x14, 0x14, 0x11, NET_COMPUTER, 0x20, 0x20};
    // The first failed write stops the chain, so errno still belongs to it when perror runs. The
    // directory must already exist, as fopen creates only the file. The stream seed reuses the
    // nine control bytes as its data, so its length of 9 must follow that list.
    bool ok = write(dir + "/hello", encode_hello(hello)) &&
              write(dir + "/inputs", encode_inputs(inputs)) &&
              write(dir + "/hash", encode_hash(2000, 0xabcdef)) &&
              write(dir + "/pause", encode_pause(2500)) &&
              write(dir + "/resume", encode_resume(3000)) &&
              write(dir + "/leave", encode_leave(LEAVE_DISAGREE)) &&
              write(dir + "/refuse", encode_refuse()) &&
              write(dir + "/stream", encode_stream(4096, 8000, inputs.controls.data(), 9)) &&
              write(dir + "/no_view", encode_no_view(NO_VIEW_FULL));
    // The fuzz target opens datagrams with this same key and channel 1; change either on one side
    // and this seed no longer gets past the tag.
    NET_SEAL seal = fuzz_seal();
    ok = ok && write(dir + "/sealed_inputs", seal_message(&seal, 1, encode_inputs(inputs)));
    if (!ok)
        std::perror(dir.c_str());
    return ok ? 0 : 1;
}
