#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The position of a joystick as the multimedia joystick functions report it:
// axes from 0 to 65535 (centre 32767), buttons as a bitmask (button 1 = bit 0).
struct TJoystickState {
    std::uint32_t X = 32767;
    std::uint32_t Y = 32767;
    std::uint32_t Z = 32767; // throttle
    std::uint32_t R = 32767; // rudder
    std::uint32_t Buttons = 0;
    bool operator==(const TJoystickState&) const = default;
};

struct TJoystickCaps {
    std::string Name;
    int NumAxes = 0;
    int NumButtons = 0;
    std::uint32_t AxisMin = 0;
    std::uint32_t AxisMax = 65535;
};

// Outcome of a position read, in the terms of the multimedia joystick functions.
enum class TJoystickResult { Ok, NoDriver, InvalidParam, Unplugged };

// Answers whether the program has reached what a scripted joystick's cue names
// (a screen, a state); called in the thread that reads the joystick.
using TJoystickCueHandler = std::function<bool(const std::string& cue)>;

// One joystick. TLinuxJoystick reads /dev/input/jsN, TScriptedJoystick plays a
// timeline on a clock; TJoysticks::Open picks one from the configuration.
class TJoystick {
public:
    virtual ~TJoystick() = default;
    virtual TJoystickCaps Caps() const = 0;
    // Fills `state` with the current position; on anything but Ok it is left alone.
    virtual TJoystickResult Read(TJoystickState& state) = 0;
    // Only a scripted joystick has cues; a device ignores the handler.
    virtual void SetCueHandler(TJoystickCueHandler) {}
    // Where a scripted joystick is in its script: the cue it waits at
    // ("route.txt line 52: waiting at cue selected 1") or the rows it plays;
    // empty once it has played it all, and for a device.
    virtual std::string WhereInScript() const { return {}; }
};
