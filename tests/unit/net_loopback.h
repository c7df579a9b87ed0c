// Where a link test's host listens and where its joiner looks for it: the
// loopback, on a port of the test's own.
#ifndef KREL_NET_LOOPBACK_H
#define KREL_NET_LOOPBACK_H

#include "net/link.h"

inline NET_ADDRESS hosting(int port)
{
    NET_ADDRESS address;
    address.port = port;
    return address;
}

inline NET_ADDRESS joining(int port)
{
    NET_ADDRESS address;
    address.host = "127.0.0.1";
    address.port = port;
    return address;
}

#endif
