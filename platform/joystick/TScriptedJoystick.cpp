#include "platform/joystick/TScriptedJoystick.h"

TScriptedJoystick::TScriptedJoystick(TJoystickTimeline timeline, const TClock& clock,
                                     std::string name)
    : timeline_(std::move(timeline)), clock_(clock), name_(std::move(name)),
      segmentStartMs_(clock.Milliseconds()) {}

TJoystickCaps TScriptedJoystick::Caps() const {
    TJoystickCaps caps;
    caps.Name = name_;
    caps.NumAxes = 4;
    caps.NumButtons = 32;
    return caps;
}

std::string TScriptedJoystick::PendingCue() const {
    const auto& segments = timeline_.Segments();
    const std::int64_t elapsed = clock_.Milliseconds() - segmentStartMs_;
    if (segment_ + 1 < segments.size() && timeline_.Played(segment_, elapsed))
        return segments[segment_ + 1].Cue;
    return {};
}

TJoystickResult TScriptedJoystick::Read(TJoystickState& state) {
    const std::int64_t now = clock_.Milliseconds();
    // Several cues may be met at once (a cue followed directly by another).
    for (std::string cue = PendingCue(); !cue.empty() && cueHandler_ && cueHandler_(cue);
         cue = PendingCue()) {
        ++segment_;
        segmentStartMs_ = now;
    }
    state = timeline_.At(segment_, now - segmentStartMs_);
    return TJoystickResult::Ok;
}
