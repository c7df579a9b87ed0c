// The router forwarding the host's UDP port for as long as the game
// runs. The asking, renewing and removing happen in a child process, the
// port keeper: a router that answers slowly, endlessly or not at all can
// hold up or crash only the keeper, which an alarm ends, never the game.
// The keeper also takes the mapping away when the game ends in a way no
// code of the game sees, a kill, since it hears the game's end of a pipe
// close; a mapping it could not take away ends with its lease.
#ifndef KREL_PORTMAP_PORT_MAP_H
#define KREL_PORTMAP_PORT_MAP_H

#include <string>
#include <vector>

enum PORT_MAP_STATE {
    PORT_MAP_OFF,     // never asked
    PORT_MAP_ASKING,  // the keeper is talking to the router
    PORT_MAP_MAPPED,  // the router forwards external:external_port here
    PORT_MAP_NONE,    // no router answered in time
    PORT_MAP_REFUSED, // the router would not
    PORT_MAP_PRIVATE  // the router's own address is private: a router beyond it
};

struct PORT_MAP_NEWS {
    int state = PORT_MAP_OFF;
    int port = 0;            // this machine's
    std::string lan_address; // this machine's towards the router; may be empty
    std::string external;    // the router's outside address, when known
    int external_port = 0;
};

// The longest lease asked for; the keeper renews at half of it.
const int PORT_MAP_LEASE_S = 3600;

// Starts the keeper for UDP port; returns at once.
void start_port_map(int port);

// Takes in what the keeper has said, without waiting; true when *news
// changed since the last call.
bool poll_port_map(PORT_MAP_NEWS *news);

// Has the keeper take the mapping away, waiting for that a few seconds at
// most; nothing when no keeper runs.
void stop_port_map();

// What the host tells its player about the router: the address to give
// the other player, or what to forward by hand; empty while nothing is
// known.
std::vector<std::string> port_map_lines(const PORT_MAP_NEWS &news);

#endif
