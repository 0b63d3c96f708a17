#pragma once

#include "platform/joystick/TJoystick.h"
#include "platform/joystick/TJoystickTimeline.h"
#include "platform/os/TClock.h"

// A joystick that plays a timeline on a clock, for the demo and tests. Play
// starts when the object is made; it is always present and never unplugged.
// At a cue it holds still until the cue handler answers the cue as met.
//
// Every change of the buttons reaches the reader: when reads come further
// apart than the rows (a busy machine), the timeline waits at the first
// change the reader has not seen and goes on from there, so a short press is
// never lost and presses keep their order and length.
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
    std::string WhereInScript() const override;

private:
    TJoystickTimeline timeline_;
    const TClock& clock_;
    std::string name_;
    // The first row not yet behind the state last read.
    std::size_t FirstUnread(std::int64_t elapsed) const;
    // When the reads would skip a row that changes the buttons, the time into
    // the segment of that row (the timeline then waits there); else `elapsed`.
    std::int64_t HeldAtUnseenChange(std::int64_t elapsed) const;

    std::size_t segment_ = 0;
    std::int64_t segmentStartMs_;
    std::size_t rowsRead_ = 0; // rows of the segment at or before the last read
    TJoystickCueHandler cueHandler_;
};
