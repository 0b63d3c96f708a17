#pragma once

#include "platform/joystick/TJoystick.h"

#include <string>
#include <string_view>
#include <vector>

// A scripted joystick's movements, from a text file of rows:
//
//   # time-ms  X      Y      Z      R      buttons
//   0          32767  32767  65535  32767  0
//   2000       32767  32767  0      32767  0      # throttle opened over 2 s
//   5000       49000  32767  0      32767  0x1    # turning right, fire held
//
// '#' starts a comment; blank lines are ignored; numbers are decimal or 0x hex.
// Times are milliseconds from the start of play and must increase from row to
// row. Axes run 0..65535 and are interpolated linearly between rows; buttons
// (bit 0 = button 1) are stepped: a row's buttons hold until the next row.
// Before the first row the first row holds, after the last row the last.
class TJoystickTimeline {
public:
    struct TRow {
        std::int64_t AtMs = 0;
        TJoystickState State;
    };

    // Throws EJoystickError naming `source` and the line for a malformed row.
    static TJoystickTimeline Parse(std::string_view text, const std::string& source);
    static TJoystickTimeline Load(const std::string& path);

    // The position `ms` milliseconds into the timeline.
    TJoystickState At(std::int64_t ms) const;

    const std::vector<TRow>& Rows() const { return rows_; }

private:
    std::vector<TRow> rows_;
};
