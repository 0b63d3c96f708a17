#pragma once

#include "core/TPixelScale.h"
#include "platform/gui/TBitmap.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class ELineBarError : public Exception {
    using Exception::Exception;
};

// A change of spray state along a line: spraying starts (SprayOn) or stops at
// Position.
struct TLineMark {
    int32_t Position = 0;
    bool SprayOn = false;
};
// Kept sorted by position.
using TLineMarks = std::vector<TLineMark>;

// The spray state of a swath: 0 not sprayed, 1 partly sprayed, 2 sprayed, and
// a percentage.
struct TSwathState {
    uint8_t State = 0;
    uint8_t Percent = 0;
};
// Asks the state of a swath and refills `marks` with its spray changes.
using TLineStateCallback = std::function<TSwathState(int32_t swath, TLineMarks& marks)>;

// The strip image of the line being flown in aerial application: a narrow
// vertical monochrome bitmap, black where the line is not sprayed and white
// where it is, drawn around the aircraft's position along the line. Drawing it
// also measures the distances from BarOrigin to the nearest change of spray
// state ahead and behind. The owner sets the geometry fields; the swath
// coverage gives the marks through StateCallback. Main thread only.
class TLineBarBitmap : public TBitmap {
public:
    TLineBarBitmap(int width, int height);

    TLineMarks Marks;
    float PixelsPerUnit = 1;
    // Divides position differences into pixels for the distances.
    double LineUnit = 1;
    // The line position shown at ReferenceRow.
    double BarOrigin = 0;
    // The line shown; none until the first SetTargetSwath.
    int32_t TargetSwath = std::numeric_limits<int32_t>::min();
    // Line positions bounding the visible part, WindowStart below WindowEnd.
    double WindowEnd = 0;
    double WindowStart = 0;
    TPixelScale Grid;
    // Rows count upwards from ReferenceRow and "ahead" lies towards
    // increasing positions; otherwise rows count downwards and ahead lies
    // towards decreasing positions.
    bool Reversed = false;
    int32_t ReferenceRow = 0;
    // The aircraft's position along the line.
    double CurrentPosition = 0;
    bool StartsSprayed = false;
    TLineStateCallback StateCallback;
    // Metres from BarOrigin to the nearest change ahead and behind; 0 when none.
    float DistanceAhead = 0;
    float DistanceBehind = 0;
    // A white block was drawn since the bar was last cleared.
    bool BarDrawn = false;
    uint8_t SwathState = 0;
    uint8_t SwathPercent = 0;
    // False only when the nearest change ahead lies inside the window.
    bool MoreAhead = true;

    // Shows another line (or the same one after Reversed changed): asks its
    // state and redraws.
    void SetTargetSwath(int32_t line);
    void RenewLineBar();
    void DrawCurrentLinebar(bool& sprayingAhead);

private:
    int Row(double position) const;
    void ClearBar();
    void MoveTo(double position);
    void BlockTo(double position);
    void FullBar();
    // Index of the first mark at or after [position]; -1 when none.
    int FindMark(double position) const;
    void SetDistance(bool ahead, int mark);
    void DrawMarks(int first);

    int CentreColumn = 0;
    bool Prepared = false;
    bool LastReversed = false;
};
