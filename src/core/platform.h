// Linux desktop workarounds: the running program's real path, ALSA's
// diagnostics, and the no-sound prompt before any window exists.
#ifndef KREL_PLATFORM_H
#define KREL_PLATFORM_H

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

#endif
