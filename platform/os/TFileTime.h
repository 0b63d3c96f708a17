#pragma once

#include "platform/rtl/TDateTime.h"

#include <ctime>

// File times as the run-time library shows them: local date-times.
class TFileTime {
public:
    // A Linux time stamp as a local date-time (to the millisecond).
    static TDateTime ToDateTime(const timespec& time);
    // A local date-time as a Linux time stamp.
    static timespec FromDateTime(TDateTime time);
};
