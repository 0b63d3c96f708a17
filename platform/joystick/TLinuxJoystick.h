#pragma once

#include "platform/joystick/TJoystick.h"

#include <array>
#include <string>

// A joystick behind the Linux joystick API (/dev/input/jsN), read without
// waiting: each Read takes every event queued since the last one. X and Y are
// the device's X and Y axes, Z its throttle (else its Z axis), R its rudder
// (else its Z rotation); a device without such an axis reports it centred.
// Device values -32767..32767 become 0..65535. A device that went away reads
// as Unplugged.
class TLinuxJoystick : public TJoystick {
public:
    // Throws EJoystickError naming the device when it cannot be opened.
    explicit TLinuxJoystick(const std::string& device);
    ~TLinuxJoystick() override;
    TLinuxJoystick(const TLinuxJoystick&) = delete;
    TLinuxJoystick& operator=(const TLinuxJoystick&) = delete;

    TJoystickCaps Caps() const override { return caps_; }
    TJoystickResult Read(TJoystickState& state) override;

    // Device value (-32767..32767) to the 0..65535 range.
    static std::uint32_t Scale(int value);

private:
    void MapAxes();
    void Apply(int type, int number, int value);

    int fd_ = -1;
    TJoystickCaps caps_;
    TJoystickState state_;
    // Which device axis feeds X, Y, Z, R; -1 when it has none.
    std::array<int, 4> axisOf_{-1, -1, -1, -1};
};
