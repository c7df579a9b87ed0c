// A gamepad for the game under test: a named pipe that the preloaded
// stand-in for the kernel's joystick devices opens as /dev/input/jsN, and
// the kernel's event records written into it.
//
//     FakePad pad(root.path(), 0);
//     options.env = fake_pad_env({&pad});
//     ...
//     pad.axis(PAD_LEFT_X, -32767);   // stick full left
//     pad.button(PAD_FIRE, true);
#ifndef KREL_E2E_FAKE_PAD_H
#define KREL_E2E_FAKE_PAD_H

#include <string>
#include <vector>

namespace e2e {

// The common layout of the Linux driver (an Xbox-style pad).
enum {
    PAD_LEFT_X = 0,
    PAD_LEFT_Y = 1,
    PAD_LEFT_TRIGGER = 2,
    PAD_RIGHT_X = 3,
    PAD_RIGHT_Y = 4,
    PAD_RIGHT_TRIGGER = 5,
    PAD_DPAD_X = 6,
    PAD_DPAD_Y = 7,
};
enum { PAD_FIRE = 0, PAD_RESPAWN = 1, PAD_START = 7 };

class FakePad {
  public:
    // Pad `number` (js<number>), its pipe made in dir. It starts as a
    // kernel would report a worn pad at rest: the left stick a little off
    // centre, the triggers fully out.
    FakePad(const std::string &dir, int number);
    ~FakePad();
    FakePad(const FakePad &) = delete;
    FakePad &operator=(const FakePad &) = delete;

    bool ok() const
    {
        return fd_ >= 0;
    }
    int number() const
    {
        return number_;
    }
    const std::string &pipe_path() const
    {
        return path_;
    }

    void axis(int axis, int value);
    void button(int button, bool pressed);

  private:
    void send(int type, int number, int value);

    int number_;
    std::string path_;
    int fd_ = -1;
};

// The game's environment entries that preload the stand-in and connect
// these pads.
std::vector<std::string> fake_pad_env(const std::vector<const FakePad *> &pads);

} // namespace e2e

#endif
