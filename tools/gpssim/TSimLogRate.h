#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A log the simulated receiver sends every `Period` seconds of its time; due
// at most once per period whatever the epoch rate.
struct TSimLogRate {
    double Period = 0; // seconds; 0 = off
    int64_t LastSlot = -1;

    void Set(double period) {
        Period = period;
        LastSlot = -1;
    }
    void Off() { Set(0); }
    bool On() const { return Period > 0; }

    bool Due(double time) {
        if (Period <= 0)
            return false;
        const int64_t ms = std::llround(time * 86400000.0);
        const int64_t slot = ms / std::max<int64_t>(1, std::llround(Period * 1000));
        if (slot == LastSlot)
            return false;
        LastSlot = slot;
        return true;
    }
};
