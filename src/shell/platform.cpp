#include "shell/platform.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <allegro.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

std::string executable_path(const char *argv0)
{
    // argv[0] is often no path at all (started from PATH or through a
    // symlink); the library asks /proc instead. Its buffer has a fixed
    // size, so grow it until the name fits with room to spare.
    std::vector<char> name(256);
    for (;;) {
        name[0] = '\0';
        get_executable_name(name.data(), static_cast<int>(name.size()));
        if (std::strlen(name.data()) + 1 < name.size())
            break;
        name.resize(name.size() * 2);
    }
    if (name[0] != '\0')
        return name.data();
    return argv0 ? argv0 : "";
}

static void drop_alsa_error(const char *, int, const char *, int,
                            const char *, ...)
{
}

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
