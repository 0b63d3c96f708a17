#pragma once

#include "platform/joystick/TJoystick.h"
#include "platform/joystick/TJoystickTimeline.h"
#include "platform/os/TClock.h"

// A joystick that plays a timeline on a clock, for the demo and tests. Play
// starts when the object is made; it is always present and never unplugged.
class TScriptedJoystick : public TJoystick {
public:
    // Plays on `clock` (a TVirtualClock in tests), which must outlive the joystick.
    TScriptedJoystick(TJoystickTimeline timeline, const TClock& clock,
                      std::string name = "Scripted joystick");

    TJoystickCaps Caps() const override;
    TJoystickResult Read(TJoystickState& state) override;

private:
    TJoystickTimeline timeline_;
    const TClock& clock_;
    std::string name_;
    std::int64_t startMs_;
};
