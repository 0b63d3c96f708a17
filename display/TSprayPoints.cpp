/*
 * Builds the list of spray changes one at a time, closing gaps that are too short, and totals the
 * stretches between changes. Clear, InsertNew and DeleteLast keep CurrentPosition and CurrentState
 * equal to the last kept point, or to NoPosition and StartState when there is none. AddSprayPoint
 * measures its gap from that last point.
 */
#include "display/TSprayPoints.h"

#include <algorithm>
#include <cstdint>

void TSprayPoints::Clear(bool startState) {
    Points.clear();
    StartState = startState;
    CurrentPosition = NoPosition;
    CurrentState = startState;
    SprayedTotal = UnsprayedTotal = 0;
}

void TSprayPoints::AddSprayPoint(int32_t position, bool on) {
    // The gap is 64-bit because position minus NoPosition can exceed int32. With MinOnGap 10, an
    // off change at 100 followed by an on change at 105 gives a gap of 5, so the off change is
    // removed and the on change is not added.
    const int64_t gap = int64_t{position} - CurrentPosition;
    if (gap < (on ? MinOnGap : MinOffGap))
        DeleteLast();
    else
        InsertNew(position, on);
}

void TSprayPoints::InsertNew(int32_t position, bool on) {
    Points.push_back({position, on});
    CurrentPosition = position;
    CurrentState = on;
}

void TSprayPoints::DeleteLast() {
    if (!Points.empty())
        Points.pop_back();
    if (Points.empty()) {
        CurrentPosition = NoPosition;
        CurrentState = StartState;
    } else {
        CurrentPosition = Points.back().Position;
        CurrentState = Points.back().On;
    }
}

void TSprayPoints::SumStretches() {
    SprayedTotal = UnsprayedTotal = 0;
    // Each stretch runs from one change to the next; the open tail after the last change counts
    // nowhere. For (0,on), (50,off), (53,on), (100,off) with MinStretch 5, Sprayed is 50 + 47 =
    // 97, and the 3-long gap is skipped.
    for (size_t i = 0; i + 1 < Points.size(); ++i) {
        const int32_t length = Points[i + 1].Position - Points[i].Position;
        if (length <= MinStretch)
            continue;
        (Points[i].On ? SprayedTotal : UnsprayedTotal) += length;
    }
    // Clear does not reset the maxima, so they hold the largest sums over every swath summed since
    // they were last set.
    MaxSprayed = std::max(MaxSprayed, SprayedTotal);
    MaxUnsprayed = std::max(MaxUnsprayed, UnsprayedTotal);
}
