#pragma once

#include <cstdint>
#include <vector>

// A change of spray state along a swath.
struct TSprayPoint {
    int32_t Position = 0;
    bool On = false;
};

// The spray changes of one swath as they are read from the coverage, with
// short gaps closed: a change that follows the last one by less than the
// minimum gap for its kind takes the last one away instead of being added.
// Also sums the sprayed and unsprayed stretches of the swath. Main thread only.
class TSprayPoints {
public:
    static constexpr int32_t NoPosition = -2000000;

    std::vector<TSprayPoint> Points;
    int32_t CurrentPosition = NoPosition;
    bool CurrentState = false;
    // The state of a swath before its first change.
    bool StartState = false;
    // Gaps below these close: before an on change, and before an off change.
    int32_t MinOnGap = 0;
    int32_t MinOffGap = 0;
    // Stretches this long or shorter do not count in the totals.
    int32_t MinStretch = 0;
    int32_t SprayedTotal = 0;
    int32_t UnsprayedTotal = 0;
    int32_t MaxSprayed = 0;
    int32_t MaxUnsprayed = 0;

    // Forgets the changes (not the maxima) and starts in `startState`.
    void Clear(bool startState);
    void AddSprayPoint(int32_t position, bool on);
    void InsertNew(int32_t position, bool on);
    void DeleteLast();
    // Sums the stretches between the changes; the maxima keep the largest sums.
    void SumStretches();
};
