#pragma once

#include "platform/joystick/TJoystick.h"
#include "platform/joystick/TJoystickTimeline.h"

#include <functional>

// A joystick that plays a timeline on a clock, for the demo and tests. Play
// starts when the object is made; it is always present and never unplugged.
class TScriptedJoystick : public TJoystick {
public:
    // `nowMs` gives the current time in milliseconds (a virtual clock in tests).
    TScriptedJoystick(TJoystickTimeline timeline, std::function<std::int64_t()> nowMs,
                      std::string name = "Scripted joystick");

    TJoystickCaps Caps() const override;
    TJoystickResult Read(TJoystickState& state) override;

private:
    TJoystickTimeline timeline_;
    std::function<std::int64_t()> nowMs_;
    std::string name_;
    std::int64_t startMs_;
};
