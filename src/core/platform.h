// Linux desktop workarounds: the running program's real path, ALSA's
// diagnostics, the no-sound prompt before any window exists, and the
// signals that ask the program to end.
#ifndef KREL_PLATFORM_H
#define KREL_PLATFORM_H

#include <atomic>
#include <string>

// The running executable as the system reports it, or argv0 when it
// cannot tell. Needs the library started.
std::string executable_path(const char *argv0);

// Drops ALSA's own error lines, which it prints on a machine without a
// sound card even though the library then goes on silently.
void silence_alsa();

// Shows what was printed, then waits for Enter when standard input is a
// terminal; otherwise returns at once.
void wait_for_enter_on_terminal();

// SIGTERM and SIGINT set *flag to 1 and do nothing else. The library's
// own handlers, which allegro_init installs and this replaces, shut the
// library down inside the signal, while the program may hold the X lock:
// the program then aborts or hangs.
void catch_quit_signals(std::atomic<unsigned char> *flag);

#endif
