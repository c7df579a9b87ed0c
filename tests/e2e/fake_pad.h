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
    // kernel would report a worn pad at rest: by default the common
    // layout's, the left stick a little off centre, the triggers fully
    // out; otherwise each axis as `rest` has it.
    FakePad(const std::string &dir, int number, const std::vector<int> &rest = common_rest());
    static std::vector<int> common_rest()
    {
        return {-6000, 5000, -32767, 0, 0, -32767, 0, 0};
    }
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
    // The pad goes away, as a pad pulled out of its socket.
    void unplug();

  private:
    void send(int type, int number, int value);

    int number_;
    std::string path_;
    int fd_ = -1;
};

// Where pad `number` made in dir has its pipe.
std::string fake_pad_path(const std::string &dir, int number);

// The game's environment entries that preload the stand-in and connect
// these pads, and the numbers in `later` for pads that are plugged in
// during play (a FakePad made in dir).
std::vector<std::string> fake_pad_env(const std::vector<const FakePad *> &pads,
                                      const std::string &dir = "",
                                      const std::vector<int> &later = {});

} // namespace e2e

#endif
