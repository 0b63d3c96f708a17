#include "platform/joystick/TScriptedJoystick.h"

TScriptedJoystick::TScriptedJoystick(TJoystickTimeline timeline, const TClock& clock,
                                     std::string name)
    : timeline_(std::move(timeline)), clock_(clock), name_(std::move(name)),
      startMs_(clock.Milliseconds()) {}

TJoystickCaps TScriptedJoystick::Caps() const {
    TJoystickCaps caps;
    caps.Name = name_;
    caps.NumAxes = 4;
    caps.NumButtons = 32;
    return caps;
}

TJoystickResult TScriptedJoystick::Read(TJoystickState& state) {
    state = timeline_.At(clock_.Milliseconds() - startMs_);
    return TJoystickResult::Ok;
}
