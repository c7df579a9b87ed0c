#include "core/platform.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <allegro.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

// The system's own answer, of any length. The library's
// get_executable_name reads the same link into a 1 KB buffer and cuts
// longer paths.
static std::string proc_executable()
{
    std::vector<char> name(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", name.data(), name.size());
        if (length < 0)
            return "";
        if (static_cast<size_t>(length) < name.size())
            return std::string(name.data(), static_cast<size_t>(length));
        name.resize(name.size() * 2);
    }
}

// Without /proc the library searches PATH for argv[0]. Its buffer has a
// fixed size, so grow it until the name fits with room to spare.
static std::string library_executable()
{
    std::vector<char> name(256);
    for (;;) {
        name[0] = '\0';
        get_executable_name(name.data(), static_cast<int>(name.size()));
        if (std::strlen(name.data()) + 1 < name.size())
            return name.data();
        name.resize(name.size() * 2);
    }
}

std::string executable_path(const char *argv0)
{
    // argv[0] is often no path at all: started from PATH, or through a
    // symlink from elsewhere.
    std::string path = proc_executable();
    if (path.empty())
        path = library_executable();
    if (path.empty() && argv0)
        path = argv0;
    return path;
}

static void drop_alsa_error(const char *, int, const char *, int, const char *, ...) {}

void silence_alsa()
{
    snd_lib_error_set_handler(drop_alsa_error);
}

void wait_for_enter_on_terminal()
{
    std::fflush(stdout);
    // No window exists yet, so the library's keyboard cannot deliver the
    // key; a terminal can, and without one nobody could press it.
    if (!isatty(STDIN_FILENO))
        return;
    int c;
    do
        c = std::getchar();
    while (c != '\n' && c != EOF);
}

static std::atomic<unsigned char> *quit_flag = nullptr;

static void ask_to_quit(int)
{
    quit_flag->store(1);
}

void catch_quit_signals(std::atomic<unsigned char> *flag)
{
    static_assert(std::atomic<unsigned char>::is_always_lock_free,
                  "a signal handler may only store to a lock-free atomic");
    quit_flag = flag;
    struct sigaction action = {};
    action.sa_handler = ask_to_quit;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read from the terminal (the no-sound prompt) ends.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A reader of our standard output that went away (krel --host | head -1)
    // must not end the game: the write fails and play goes on.
    signal(SIGPIPE, SIG_IGN);
}
