#pragma once

#include "core/TPixelScale.h"
#include "core/TTimeWindow.h"
#include "display/PadPositions.h"
#include "display/TCoverageFrames.h"
#include "display/TLightBar.h"
#include "display/TLineBarBitmap.h"
#include "display/TSprayPoints.h"
#include "platform/gui/TWinControl.h"
#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class EMipMapError : public Exception {
    using Exception::Exception;
};

// A point of the coverage plane, in its pixels.
struct TPlanePoint {
    double X = 0;
    double Y = 0;
};

// A line the job assigns, through two points of the coverage plane.
struct TAssignedLine {
    int32_t Number = 0;
    TPlanePoint P1, P2;
};

// The assigned line nearest a point, counted on from the nearest assigned
// line in whole line spacings; Fraction is the part of a spacing left over
// and Distance the signed distance from that assigned line.
struct TNearestLine {
    int32_t Line = 0;
    double Fraction = 0;
    double Distance = 0;
};

// The field's box; unset while MinLati is 1e32 or more.
struct TSwathFieldBounds {
    double MinLati = 1e32;
    double MaxLati = -1e32;
    double MinLongi = 1e32;
    double MaxLongi = -1e32;
    bool IsSet() const { return MinLati < 1e32; }
};

// The middle of the bounds; zeros while they are unset.
void GetBoundsCenter(const TSwathFieldBounds& bounds, double& lati, double& longi);

// One view of the coverage: its frames, cell grid, item and cursor, and the
// pixel it is centred on.
struct TSwathView {
    TCoverageFrames Frames;
    TPixelScale Grid;
    int32_t Item = 0;
    TPixelPair Cursor;
    TPixelPair Centre;
};

// The swath panel (instrument kind 2, panels 6 and 7): the spray coverage of
// aerial application, one bit per sprayed spot in 64 x 64 frames, from which
// the spray state of each swath (line) is read back for the light bar and the
// line bar; a cursor the pad moves over the coverage picks lines. The views
// and their frames are given by the owner; painting the coverage is not part
// of this program. Every operation raises EMipMapError "%.200s:%s" (message,
// operation) on failure and lets an EUserMessage pass. Main thread only.
class TSwathPanel : public TCustomControl {
public:
    static constexpr int MaxStepCount = 25;
    static constexpr int SelectionModes = 4;

    explicit TSwathPanel(TComponent* owner);

    // --- swath states
    // Swaths count as sprayed until coverage says otherwise.
    bool StartsSprayed = false;
    TSprayPoints SprayPoints;
    // Sorted by number; when present, line states come from them alone.
    std::optional<std::vector<TAssignedLine>> AssignedLines;
    std::vector<int32_t> KnownSwaths;

    TSwathLocation GetFrameIndexAndMaskOfSwath(int32_t swath) const;
    void ProcessFrameSwathForBreaks(const TCoverageFrame& frame, const TSwathLocation& at);
    void ProcessFramesMatchingSwath(const TSwathLocation& at);
    void GetInfoForSwathToBeRead(int32_t swath);
    TSwathState GiveSwathStateOf(int32_t swath);
    TSwathState GiveAssignedLineSwathState(int32_t swath) const;
    // The light bar's swath-state query.
    TSwathState GiveSwathState(int32_t swath);
    // The line bar's query: also refills `marks` with the swath's changes.
    TSwathState GiveReadLineState(int32_t swath, TLineMarks& marks);
    // The assigned lines are there (the panel is ready for pattern flying).
    bool HasLineList() const { return AssignedLines.has_value(); }
    // Makes this panel the light bar's swath-state query and its line bar's.
    void CoupleTo(TLightBar& bar);
    // The assigned line nearest `p`; raises without assigned lines.
    TNearestLine NearestLine(const TPlanePoint& p);
    static double SignedDistance(const TAssignedLine& line, const TPlanePoint& p);

    // --- views and cursor
    std::vector<TSwathView> Views;
    int32_t CurrentView = 0;
    uint8_t SelectionMode = 0;
    std::array<int32_t, SelectionModes> Selections{};
    bool CursorMode = false;
    int StepCount = 1;

    void SelectItem(int32_t index);
    int32_t GetSelection() const;
    // Moves the cursor for a pad position: 1 up, 7 down, 3 left, 5 right;
    // 4 resets the step count. Steps grow while the key is held.
    void NudgeCursor(TButtonPositions position);
    void SetKeyHeld(bool held);
    bool KeyHeld() const { return Held; }

    // --- showing and redrawing
    // 0 and 3 show the panel itself; the other modes show after a wait.
    uint8_t DisplayMode = 0;
    int64_t ShowDelayMs = 0;
    bool ShowPending = false;
    TTimeWindow ShowWindow;
    bool Frozen = false;

    void SetShown(bool show);
    // The instrument tick's redraw.
    void RedrawSwaths();

private:
    TSwathView* View();
    const TSwathView* View() const;
    void SetVisibility(bool show);
    void MoveCursor(int32_t dx, int32_t dy);
    void SpreadCursor();

    bool Held = false;
    TButtonPositions LastDirection = bpNone;
    size_t LastLineFound = 0;
};
