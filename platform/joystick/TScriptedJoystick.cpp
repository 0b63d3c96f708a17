#include "platform/joystick/TScriptedJoystick.h"

TScriptedJoystick::TScriptedJoystick(TJoystickTimeline timeline,
                                     std::function<std::int64_t()> nowMs, std::string name)
    : timeline_(std::move(timeline)), nowMs_(std::move(nowMs)), name_(std::move(name)),
      startMs_(nowMs_()) {}

TJoystickCaps TScriptedJoystick::Caps() const {
    TJoystickCaps caps;
    caps.Name = name_;
    caps.NumAxes = 4;
    caps.NumButtons = 32;
    return caps;
}

TJoystickResult TScriptedJoystick::Read(TJoystickState& state) {
    state = timeline_.At(nowMs_() - startMs_);
    return TJoystickResult::Ok;
}
