#include "portmap/port_map.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "portmap/router.h"

namespace {

// Each talk with the router ends by this many seconds, or the alarm
// ends the keeper: asking goes through NAT-PMP and then UPnP's search,
// description and two requests.
const unsigned ASK_S = 10;
const unsigned RENEW_S = 5;
const unsigned REMOVE_S = 3;
// The game waits this long for the keeper to take the mapping away.
const int STOP_WAIT_MS = (REMOVE_S + 1) * 1000;
// An answer bigger than this leaves the keeper without memory, not the
// machine.
const long KEEPER_MEMORY = 64L << 20;

// The keeper's ends of its two pipes.
const int KEEPER_NEWS = 3, KEEPER_STOP = 4;

pid_t keeper = -1;
int news_fd = -1; // the keeper's lines come in here
int stop_fd = -1; // closed when the game ends, by the game or its death
std::string unread;
PORT_MAP_NEWS known;
bool mapping_asked = false; // a request that may map the port has gone out

void say(int fd, const std::string &line)
{
    std::string whole = line + "\n";
    ssize_t written = write(fd, whole.data(), whole.size());
    (void)written; // a game that has gone cannot be told
}

// The keeper shares the game's memory as it was at the fork, but no
// signal handler, file or window of it is the keeper's to use.
void become_keeper(int news, int stop)
{
    prctl(PR_SET_NAME, "krel-portmap");
    for (int s = 1; s < NSIG; s++)
        signal(s, SIG_DFL);
    // A terminal's Ctrl-C reaches the whole process group; the keeper
    // still has to take the mapping away after it.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Above the keeper's own numbers first, so that neither end is
    // closed by moving the other onto it.
    news = fcntl(news, F_DUPFD, 10);
    stop = fcntl(stop, F_DUPFD, 10);
    dup2(news, KEEPER_NEWS);
    dup2(stop, KEEPER_STOP);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++)
        dup2(null, fd);
    for (int fd = 5; fd < 1024; fd++)
        close(fd);

    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages > 0) {
        rlim_t most = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + KEEPER_MEMORY;
        rlimit limit = {most, most};
        setrlimit(RLIMIT_AS, &limit);
    }
}

// Said before each request that may map the port. The game closes its
// end of the stop pipe before it reads this, so a game that has not read
// it has left before the request, and the keeper goes without asking.
void say_asking()
{
    say(KEEPER_NEWS, "asking");
    pollfd stop = {KEEPER_STOP, POLLIN, 0};
    if (poll(&stop, 1, 0) != 0)
        _exit(0);
}

[[noreturn]] void run_keeper(int port)
{
    const int news = KEEPER_NEWS, stop = KEEPER_STOP;
    ROUTER router;
    alarm(ASK_S);
    int answer = ROUTER_NONE;
    if (find_gateway(&router)) {
        if (!router.lan_address.empty())
            say(news, "lan " + router.lan_address);
        answer = ask_router(&router, port, PORT_MAP_LEASE_S, say_asking);
    }
    alarm(0);
    switch (answer) {
    case ROUTER_MAPPED:
        say(news, "mapped " + router.external + " " + std::to_string(router.external_port));
        break;
    case ROUTER_PRIVATE:
        say(news, "private " + router.external);
        _exit(0);
    case ROUTER_REFUSED:
        say(news, "refused");
        _exit(0);
    default:
        say(news, "none");
        _exit(0);
    }

    int renew_ms = (router.lease_s > 1 ? router.lease_s : PORT_MAP_LEASE_S) / 2 * 1000;
    for (;;) {
        pollfd wait_for = {stop, POLLIN, 0};
        int ready = poll(&wait_for, 1, renew_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 0)
            break; // the game's end of the pipe has closed
        alarm(RENEW_S);
        renew_router(&router, PORT_MAP_LEASE_S);
        alarm(0);
    }
    alarm(REMOVE_S);
    remove_from_router(&router);
    _exit(0);
}

void take_line(const std::string &line)
{
    std::istringstream words(line);
    std::string word, address;
    int port = 0;
    words >> word;
    if (word == "asking") {
        mapping_asked = true;
    } else if (word == "lan" && words >> address) {
        known.lan_address = address;
    } else if (word == "mapped" && words >> address >> port && port > 0 && port < 65536) {
        known.state = PORT_MAP_MAPPED;
        known.external = address;
        known.external_port = port;
    } else if (word == "private" && words >> address) {
        known.state = PORT_MAP_PRIVATE;
        known.external = address;
    } else if (word == "refused") {
        known.state = PORT_MAP_REFUSED;
    } else if (word == "none") {
        known.state = PORT_MAP_NONE;
    }
}

} // namespace

void start_port_map(int port)
{
    known = PORT_MAP_NEWS();
    known.port = port;
    int news[2], stop[2];
    if (pipe2(news, O_CLOEXEC) != 0) {
        known.state = PORT_MAP_NONE;
        return;
    }
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(news[0]);
        close(news[1]);
        known.state = PORT_MAP_NONE;
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        become_keeper(news[1], stop[0]);
        run_keeper(port);
    }
    close(news[1]);
    close(stop[0]);
    if (child < 0) {
        close(news[0]);
        close(stop[1]);
        known.state = PORT_MAP_NONE;
        return;
    }
    fcntl(news[0], F_SETFL, fcntl(news[0], F_GETFL) | O_NONBLOCK);
    keeper = child;
    news_fd = news[0];
    stop_fd = stop[1];
    unread.clear();
    mapping_asked = false;
    known.state = PORT_MAP_ASKING;
}

bool poll_port_map(PORT_MAP_NEWS *news)
{
    if (news_fd >= 0) {
        char block[256];
        ssize_t n;
        while ((n = read(news_fd, block, sizeof block)) > 0) {
            unread.append(block, static_cast<size_t>(n));
            size_t end;
            while ((end = unread.find('\n')) != std::string::npos) {
                take_line(unread.substr(0, end));
                unread.erase(0, end + 1);
            }
            if (unread.size() > sizeof block)
                unread.clear();
        }
        // The keeper went without an answer: its alarm ended it.
        if (n == 0 && known.state == PORT_MAP_ASKING)
            known.state = PORT_MAP_NONE;
    }
    bool changed = news->state != known.state || news->lan_address != known.lan_address ||
                   news->external != known.external || news->external_port != known.external_port ||
                   news->port != known.port;
    *news = known;
    return changed;
}

void stop_port_map()
{
    if (keeper < 0)
        return;
    close(stop_fd);
    // Before any request that could map the port, there is nothing to
    // take away and no reason to wait for the keeper's search.
    PORT_MAP_NEWS last;
    poll_port_map(&last);
    int wait_ms = known.state == PORT_MAP_ASKING && !mapping_asked ? 0 : STOP_WAIT_MS;
    bool ended = waitpid(keeper, nullptr, WNOHANG) == keeper;
    for (int waited = 0; waited < wait_ms && !ended; waited += 10) {
        ended = waitpid(keeper, nullptr, WNOHANG) == keeper;
        if (!ended)
            usleep(10000);
    }
    if (!ended) {
        kill(keeper, SIGKILL);
        waitpid(keeper, nullptr, 0);
    }
    close(news_fd);
    keeper = -1;
    news_fd = stop_fd = -1;
}

std::vector<std::string> port_map_lines(const PORT_MAP_NEWS &news)
{
    std::string port = std::to_string(news.port);
    std::string here = news.lan_address.empty() ? "this machine" : news.lan_address;
    std::string by_hand = "forward UDP port " + port + " to " + here + " by hand";
    std::vector<std::string> lines;
    switch (news.state) {
    case PORT_MAP_ASKING:
        lines.push_back("Asking the router to forward UDP port " + port);
        break;
    case PORT_MAP_MAPPED:
        lines.push_back("Tell the other player: krel --join " + news.external + ":" +
                        std::to_string(news.external_port));
        break;
    case PORT_MAP_NONE:
        lines.push_back("No router answered: " + by_hand);
        break;
    case PORT_MAP_REFUSED:
        lines.push_back("The router refused: " + by_hand);
        break;
    case PORT_MAP_PRIVATE:
        lines.push_back("Router's address " + news.external + " is private: forward UDP port " +
                        port + " on both routers");
        break;
    default:
        break;
    }
    return lines;
}
