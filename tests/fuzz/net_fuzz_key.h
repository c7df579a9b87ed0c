// The key the fuzz target opens sealed datagrams under, and the seed
// writer seals its seeds with, so that some seeds get past the tag.
#ifndef KREL_NET_FUZZ_KEY_H
#define KREL_NET_FUZZ_KEY_H

#include "net/seal.h"

inline NET_SEAL fuzz_seal()
{
    NET_SEAL seal;
    seal.ready = true;
    for (size_t i = 0; i < NET_KEY_BYTES; i++)
        seal.send_key[i] = seal.receive_key[i] = static_cast<unsigned char>(i * 7 + 1);
    return seal;
}

#endif
