// Where a link test's host listens and where its joiner looks for it: the
// loopback, on a port of the test's own.
#ifndef KREL_NET_LOOPBACK_H
#define KREL_NET_LOOPBACK_H

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/link.h"

// A port no socket holds, from the system, once for the whole process:
// a port made from the process number could be one the system has
// already lent another program's joiner.
inline int test_port()
{
    static int port = [] {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0)
            std::abort();
        close(fd);
        return int(ntohs(at.sin_port));
    }();
    return port;
}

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
