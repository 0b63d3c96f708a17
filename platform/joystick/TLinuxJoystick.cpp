/*
 * Reads a Linux joystick device without blocking and keeps its last known position. The
 * constructor opens the device, asks for its axis count, button count and name, and builds axisOf_
 * from its axis map. Read drains every queued event through Apply, which updates state_, and then
 * copies state_ out. Scale maps the device's signed axis values onto 0..65535.
 */
#include "platform/joystick/TLinuxJoystick.h"

#include "platform/joystick/EJoystickError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Groups errno values into three messages: a missing device, refused permission, or anything else
// with the text from strerror.
std::string OpenFailure(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "Joystick device " + device + " does not exist";
    case EACCES:
    case EPERM:
        return "No permission to open joystick device " + device;
    default:
        return "Cannot open joystick device " + device + ": " + std::strerror(error);
    }
}

} // namespace

TLinuxJoystick::TLinuxJoystick(const std::string& device) {
    // O_NONBLOCK lets Read stop at EAGAIN once the queue is empty, instead of waiting for the next
    // event.
    fd_ = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw EJoystickError(OpenFailure(device, errno));
    }
    unsigned char axes = 0;
    unsigned char buttons = 0;
    char name[128] = {};
    // Both count requests are joystick-driver ioctls, so a file that fails either one is refused.
    // The descriptor is closed first because the destructor does not run when a constructor
    // throws.
    if (::ioctl(fd_, JSIOCGAXES, &axes) != 0 || ::ioctl(fd_, JSIOCGBUTTONS, &buttons) != 0) {
        ::close(fd_);
        throw EJoystickError(device + " is not a joystick device");
    }
    // The buffer is zero-filled and one byte longer than the length passed, so the name stays
    // terminated.
    if (::ioctl(fd_, JSIOCGNAME(sizeof name - 1), name) < 0) {
        std::strcpy(name, "Joystick");
    }
    caps_.Name = name;
    caps_.NumAxes = axes;
    caps_.NumButtons = buttons;
    MapAxes();
}

TLinuxJoystick::~TLinuxJoystick() {
    ::close(fd_);
}

void TLinuxJoystick::MapAxes() {
    std::array<std::uint8_t, ABS_CNT> map{};
    if (::ioctl(fd_, JSIOCGAXMAP, map.data()) < 0) {
        // Without an axis map, the first four device axes feed X, Y, Z and R in that order.
        for (int i = 0; i < 4 && i < caps_.NumAxes; ++i) {
            axisOf_[i] = i;
        }
        return;
    }
    auto find = [this, &map](int code) {
        for (int i = 0; i < caps_.NumAxes && i < static_cast<int>(map.size()); ++i) {
            if (map[i] == code) {
                return i;
            }
        }
        return -1;
    };
    auto either = [&find](int first, int second) {
        int axis = find(first);
        return axis >= 0 ? axis : find(second);
    };
    // Each field gets the device axis whose code matches. Z prefers a throttle over ABS_Z, R
    // prefers a rudder over ABS_RZ, and -1 leaves the field centred.
    axisOf_ = {find(ABS_X), find(ABS_Y), either(ABS_THROTTLE, ABS_Z), either(ABS_RUDDER, ABS_RZ)};
}

TJoystickResult TLinuxJoystick::Read(TJoystickState& state) {
    js_event event{};
    for (;;) {
        ssize_t n = ::read(fd_, &event, sizeof event);
        if (n == static_cast<ssize_t>(sizeof event)) {
            // JS_EVENT_INIT is masked off so the events sent after open, which report the starting
            // state, update state_ just as real events do.
            Apply(event.type & ~JS_EVENT_INIT, event.number, event.value);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // Any other outcome, whether end of file, a short read or another error, reads as the
        // device having gone.
        return TJoystickResult::Unplugged;
    }
    state = state_;
    return TJoystickResult::Ok;
}

void TLinuxJoystick::Apply(int type, int number, int value) {
    // Only buttons 0 to 31 fit the mask; higher button numbers are dropped.
    if (type == JS_EVENT_BUTTON && number < 32) {
        std::uint32_t bit = 1u << number;
        state_.Buttons = value != 0 ? (state_.Buttons | bit) : (state_.Buttons & ~bit);
        return;
    }
    if (type != JS_EVENT_AXIS) {
        return;
    }
    std::uint32_t* targets[] = {&state_.X, &state_.Y, &state_.Z, &state_.R};
    for (std::size_t i = 0; i < axisOf_.size(); ++i) {
        if (axisOf_[i] == number) {
            *targets[i] = Scale(value);
        }
    }
}

std::uint32_t TLinuxJoystick::Scale(int value) {
    // Values are clamped first, so -32768 scales as -32767. Example: 0 gives 32767 * 65535 / 65534
    // = 32767 after integer division, and 32767 gives 65535.
    long v = value < -32767 ? -32767 : (value > 32767 ? 32767 : value);
    return static_cast<std::uint32_t>((v + 32767) * 65535 / 65534);
}
