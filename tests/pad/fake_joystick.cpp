// A stand-in for the kernel's joystick devices, preloaded into the game
// by the tests. Opening /dev/input/jsN or /dev/jsN opens instead the named
// pipe that KREL_FAKE_PAD_N names, and the joystick requests on it are
// answered as the kernel would for a pad of the common layout:
//   KREL_FAKE_PAD_AXES     axes (default 8: two sticks, two triggers, d-pad)
//   KREL_FAKE_PAD_BUTTONS  buttons (default 11)
//   KREL_FAKE_PAD_AXIS_MAP    the axes' ABS_ codes, comma separated (default
//                             the common layout's, as many as there are
//                             axes); "none": the request is refused
//   KREL_FAKE_PAD_BUTTON_MAP  the same for the buttons' BTN_ codes
// Each may be given for one pad alone as KREL_FAKE_PAD_N_AXES and so on.
// A device with no pipe named does not exist, so a real pad on the machine
// never joins a test; one whose pipe does not exist yet is not plugged in,
// and one whose pipe is removed is unplugged: reading it fails with
// ENODEV, as reading a device that went away does. `struct js_event`
// records written to the pipe reach the game unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char PAD_NAME[] = "krel test pad";
const int MOST_FDS = 1024;

// The pad number of each open stand-in, or -1.
int fake_pad[MOST_FDS];
bool fake_pad_ready = false;

bool is_fake(int fd)
{
    return fd >= 0 && fd < MOST_FDS && fake_pad_ready && fake_pad[fd] >= 0;
}

// The common layout of the Linux driver, an Xbox-style pad.
const int COMMON_AXES[] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
const int COMMON_BUTTONS[] = {BTN_SOUTH,  BTN_EAST,  BTN_NORTH, BTN_WEST,   BTN_TL,    BTN_TR,
                              BTN_SELECT, BTN_START, BTN_MODE,  BTN_THUMBL, BTN_THUMBR};

template <typename FUNCTION>
FUNCTION real(const char *name)
{
    return reinterpret_cast<FUNCTION>(dlsym(RTLD_NEXT, name));
}

// Every read of the program comes through here, so the real one is
// looked up once.
ssize_t real_read(int fd, void *buffer, size_t size)
{
    static auto next = real<ssize_t (*)(int, void *, size_t)>("read");
    return next(fd, buffer, size);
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

// KREL_FAKE_PAD_<number>_<what>, else KREL_FAKE_PAD_<what>.
const char *pad_setting(int number, const char *what)
{
    char name[64];
    std::snprintf(name, sizeof name, "KREL_FAKE_PAD_%d_%s", number, what);
    const char *text = std::getenv(name);
    if (text)
        return text;
    std::snprintf(name, sizeof name, "KREL_FAKE_PAD_%s", what);
    return std::getenv(name);
}

int count_setting(int number, const char *what, int fallback)
{
    const char *text = pad_setting(number, what);
    int n = text ? std::atoi(text) : fallback;
    return n >= 0 && n <= 255 ? n : fallback;
}

// A map request's answer: codes from the setting, or the common layout's
// for as many as the pad has; false when the pad is to refuse it.
template <typename CODE>
bool fill_map(int number, const char *what, const int *common, int common_count, int count,
              CODE *map, size_t room)
{
    const char *text = pad_setting(number, what);
    if (text && std::strcmp(text, "none") == 0)
        return false;
    std::memset(map, 0, room * sizeof(CODE));
    for (size_t i = 0; i < room && static_cast<int>(i) < count; i++) {
        if (text && *text) {
            map[i] = static_cast<CODE>(std::strtol(text, const_cast<char **>(&text), 10));
            if (*text == ',')
                text++;
        } else if (!text && static_cast<int>(i) < common_count) {
            map[i] = static_cast<CODE>(common[i]);
        }
    }
    return true;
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
    if (!fake_pad_ready) {
        for (int &pad : fake_pad)
            pad = -1;
        fake_pad_ready = true;
    }
    if (fd >= 0 && fd < MOST_FDS)
        fake_pad[fd] = number;
    return fd;
}

// Whether pad number's pipe is still there, as a device is while it is
// plugged in.
bool plugged_in(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "KREL_FAKE_PAD_%d", number);
    const char *pipe_path = std::getenv(name);
    struct stat info;
    return pipe_path && stat(pipe_path, &info) == 0;
}

int answer(int number, unsigned long request, void *argument)
{
    int axes = count_setting(number, "AXES", 8);
    int buttons = count_setting(number, "BUTTONS", 11);
    if (!plugged_in(number)) {
        errno = ENODEV;
        return -1;
    }
    if (request == JSIOCGVERSION) {
        *static_cast<__u32 *>(argument) = JS_VERSION;
        return 0;
    }
    if (request == JSIOCGAXES) {
        *static_cast<__u8 *>(argument) = static_cast<__u8>(axes);
        return 0;
    }
    if (request == JSIOCGBUTTONS) {
        *static_cast<__u8 *>(argument) = static_cast<__u8>(buttons);
        return 0;
    }
    if (request == JSIOCGAXMAP) {
        if (fill_map(number, "AXIS_MAP", COMMON_AXES, 8, axes, static_cast<__u8 *>(argument),
                     ABS_CNT))
            return 0;
        errno = EINVAL;
        return -1;
    }
    if (request == JSIOCGBTNMAP) {
        if (fill_map(number, "BUTTON_MAP", COMMON_BUTTONS, 11, buttons,
                     static_cast<__u16 *>(argument), KEY_MAX - BTN_MISC + 1))
            return 0;
        errno = EINVAL;
        return -1;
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
    if (is_fake(fd))
        fake_pad[fd] = -1;
    return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list rest;
    va_start(rest, request);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    if (is_fake(fd))
        return answer(fake_pad[fd], request, argument);
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, argument);
}

ssize_t read(int fd, void *buffer, size_t size)
{
    if (is_fake(fd) && !plugged_in(fake_pad[fd])) {
        errno = ENODEV;
        return -1;
    }
    return real_read(fd, buffer, size);
}

ssize_t __read_chk(int fd, void *buffer, size_t size, size_t)
{
    return read(fd, buffer, size);
}

} // extern "C"
