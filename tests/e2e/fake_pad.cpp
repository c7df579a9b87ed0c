#include "fake_pad.h"

#include <cstdint>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

std::string fake_pad_path(const std::string &dir, int number)
{
    return dir + "/pad" + std::to_string(number);
}

FakePad::FakePad(const std::string &dir, int number, const std::vector<int> &rest)
    : number_(number), path_(fake_pad_path(dir, number))
{
    if (mkfifo(path_.c_str(), 0600) != 0)
        return;
    // Read and write: the open needs no reader, what is written stays in
    // the pipe until the game opens and reads it, and the pipe never comes
    // to its end while the pad lives (with no writer left, the driver's
    // select would find it ready at every poll and read nothing).
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    for (size_t a = 0; a < rest.size(); a++)
        send(JS_EVENT_AXIS | JS_EVENT_INIT, static_cast<int>(a), rest[a]);
}

FakePad::~FakePad()
{
    unplug();
}

void FakePad::unplug()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

void FakePad::axis(int axis, int value)
{
    send(JS_EVENT_AXIS, axis, value);
}

void FakePad::button(int button, bool pressed)
{
    send(JS_EVENT_BUTTON, button, pressed ? 1 : 0);
}

void FakePad::send(int type, int number, int value)
{
    if (fd_ < 0)
        return;
    js_event event{};
    event.time = 0;
    event.value = static_cast<int16_t>(value);
    event.type = static_cast<uint8_t>(type);
    event.number = static_cast<uint8_t>(number);
    // One record is far below the pipe's atomic size, so it arrives whole.
    if (write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        close(fd_);
        fd_ = -1;
    }
}

std::vector<std::string> fake_pad_env(const std::vector<const FakePad *> &pads,
                                      const std::string &dir, const std::vector<int> &later)
{
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + KREL_FAKE_JOYSTICK_PATH};
    for (const FakePad *pad : pads)
        env.push_back("KREL_FAKE_PAD_" + std::to_string(pad->number()) + "=" + pad->pipe_path());
    for (int number : later)
        env.push_back("KREL_FAKE_PAD_" + std::to_string(number) + "=" + fake_pad_path(dir, number));
    return env;
}

} // namespace e2e
