#pragma once

#include "platform/joystick/TJoystick.h"
#include "platform/joystick/TJoystickTimeline.h"
#include "platform/os/TClock.h"

// A joystick that plays a timeline on a clock, for the demo and tests. Play
// starts when the object is made; it is always present and never unplugged.
// At a cue it holds still until the cue handler answers the cue as met.
class TScriptedJoystick : public TJoystick {
public:
    // Plays on `clock` (a TVirtualClock in tests), which must outlive the joystick.
    TScriptedJoystick(TJoystickTimeline timeline, const TClock& clock,
                      std::string name = "Scripted joystick");

    TJoystickCaps Caps() const override;
    TJoystickResult Read(TJoystickState& state) override;
    void SetCueHandler(TJoystickCueHandler handler) override { cueHandler_ = std::move(handler); }

    // The cue being waited for, empty while rows play.
    std::string PendingCue() const;

private:
    TJoystickTimeline timeline_;
    const TClock& clock_;
    std::string name_;
    std::size_t segment_ = 0;
    std::int64_t segmentStartMs_;
    TJoystickCueHandler cueHandler_;
};
