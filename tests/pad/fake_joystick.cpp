// A stand-in for the kernel's joystick devices, preloaded into the game
// by the tests. Opening /dev/input/jsN or /dev/jsN opens instead the named
// pipe that KREL_FAKE_PAD_N names, and the joystick requests on it are
// answered as the kernel would for a pad of the common layout:
//   KREL_FAKE_PAD_AXES     axes (default 8: two sticks, two triggers, d-pad)
//   KREL_FAKE_PAD_BUTTONS  buttons (default 11)
// A device with no pipe named does not exist, so a real pad on the machine
// never joins a test. `struct js_event` records written to the pipe reach
// the library's driver unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char PAD_NAME[] = "krel test pad";
const int MOST_FDS = 1024;

bool fake_fd[MOST_FDS];

template <typename FUNCTION>
FUNCTION real(const char *name)
{
    return reinterpret_cast<FUNCTION>(dlsym(RTLD_NEXT, name));
}

// The pad number of a joystick device path, or -1 for any other path.
int pad_number(const char *path)
{
    static const char *const prefixes[] = {"/dev/input/js", "/dev/js"};
    for (const char *prefix : prefixes) {
        size_t length = std::strlen(prefix);
        if (std::strncmp(path, prefix, length) != 0)
            continue;
        const char *digits = path + length;
        if (*digits < '0' || *digits > '9')
            return -1;
        char *end;
        long n = std::strtol(digits, &end, 10);
        return *end == '\0' && n < 100 ? static_cast<int>(n) : -1;
    }
    return -1;
}

int count_from_env(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    int n = text ? std::atoi(text) : fallback;
    return n >= 0 && n <= 255 ? n : fallback;
}

int open_pad(int number, int flags)
{
    char name[32];
    std::snprintf(name, sizeof name, "KREL_FAKE_PAD_%d", number);
    const char *pipe_path = std::getenv(name);
    if (!pipe_path) {
        errno = ENOENT;
        return -1;
    }
    // Flags without O_CREAT, so the real open takes no mode.
    int fd = real<int (*)(const char *, int, ...)>("open")(pipe_path, flags & ~O_CREAT);
    if (fd >= 0 && fd < MOST_FDS)
        fake_fd[fd] = true;
    return fd;
}

int answer(unsigned long request, void *argument)
{
    if (request == JSIOCGVERSION) {
        *static_cast<__u32 *>(argument) = JS_VERSION;
        return 0;
    }
    if (request == JSIOCGAXES) {
        *static_cast<__u8 *>(argument) = static_cast<__u8>(count_from_env("KREL_FAKE_PAD_AXES", 8));
        return 0;
    }
    if (request == JSIOCGBUTTONS) {
        *static_cast<__u8 *>(argument) =
            static_cast<__u8>(count_from_env("KREL_FAKE_PAD_BUTTONS", 11));
        return 0;
    }
    // The name request carries the caller's buffer size in it.
    if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == _IOC_NR(JSIOCGNAME(0)) &&
        _IOC_DIR(request) == _IOC_READ) {
        size_t room = _IOC_SIZE(request);
        size_t length = std::strlen(PAD_NAME) + 1;
        if (length > room)
            length = room;
        std::memcpy(argument, PAD_NAME, length);
        return static_cast<int>(length);
    }
    errno = ENOTTY;
    return -1;
}

// The real open of that name for every path but a joystick device's.
int open_any(const char *real_name, const char *path, int flags, va_list rest)
{
    int number = path ? pad_number(path) : -1;
    if (number >= 0)
        return open_pad(number, flags);
    bool takes_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    mode_t mode = takes_mode ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    return real<int (*)(const char *, int, ...)>(real_name)(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    int fd = open_any("open", path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    int fd = open_any("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

int close(int fd)
{
    if (fd >= 0 && fd < MOST_FDS)
        fake_fd[fd] = false;
    return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list rest;
    va_start(rest, request);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    if (fd >= 0 && fd < MOST_FDS && fake_fd[fd])
        return answer(request, argument);
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, argument);
}

} // extern "C"
