#pragma once

#include <cstdint>

// A due time or time-out on the GPS clock's millisecond scale: [Start, End].
// Made by TGPSClock::MakeTimeWindow, tested by TGPSClock::IsInWindow; a window
// is "passed" once the test is false (which also holds before its start).
// The scale is 64-bit so that windows stay valid however long the machine runs.
struct TTimeWindow {
    int64_t Start = 0;
    int64_t End = 0;
};
