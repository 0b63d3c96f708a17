#pragma once

#include "platform/joystick/TJoystick.h"

#include <string>
#include <string_view>
#include <vector>

// A scripted joystick's movements, from a text file of rows and cues:
//
//   # time-ms  X      Y      Z      R      buttons
//   0          32767  32767  65535  32767  0
//   2000       32767  32767  0      32767  0      # throttle opened over 2 s
//   cue panel 10                                  # hold until the program says so
//   0          32767  32767  0      32767  0x1    # fire, as soon as the cue is met
//   300        32767  32767  0      32767  0
//
// '#' starts a comment; blank lines are ignored; numbers are decimal or 0x hex.
// Axes run 0..65535 and are interpolated linearly between rows; buttons
// (bit 0 = button 1) are stepped: a row's buttons hold until the next row.
//
// A "cue" line splits the timeline into segments. Once the rows before it are
// played, the joystick holds its last position until the program that reads it
// answers the cue's text as met; the rows after it count their milliseconds
// from that moment. So a script waits for the screen or state each input is
// meant for instead of guessing how long the program takes to get there.
// Within a segment times must increase. A later segment starts from where the
// one before ended: its axes move from there to its first row, its buttons
// hold until that row.
class TJoystickTimeline {
public:
    struct TRow {
        std::int64_t AtMs = 0;
        TJoystickState State;
    };
    struct TSegment {
        std::string Cue; // empty for the first segment
        int CueLine = 0; // the cue's line in the source
        std::vector<TRow> Rows;
    };

    // Throws EJoystickError naming `source` and the line for a malformed row.
    static TJoystickTimeline Parse(std::string_view text, const std::string& source);
    static TJoystickTimeline Load(const std::string& path);

    // The position `ms` milliseconds into the first segment.
    TJoystickState At(std::int64_t ms) const { return At(0, ms); }
    // The position `ms` milliseconds after segment `segment` began.
    TJoystickState At(std::size_t segment, std::int64_t ms) const;
    // The position `segment` starts from: where the segments before it ended
    // (for the first segment, its first row).
    TJoystickState EntryState(std::size_t segment) const;

    const std::vector<TSegment>& Segments() const { return segments_; }
    // The name the timeline was parsed under (its file's path when loaded).
    const std::string& Source() const { return source_; }

private:
    std::vector<TSegment> segments_;
    std::string source_;
};
