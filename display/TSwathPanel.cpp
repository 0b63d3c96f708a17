/*
 * Answers swath-state queries from the coverage frames of the current view, hands those answers to
 * the light bar through the callbacks that CoupleTo installs, finds the assigned line nearest a
 * point, and moves a cursor shared by all views. A coverage state is made by clearing SprayPoints,
 * walking that column's frames in stored order to add changes, and summing the stretches.
 * GiveSwathState and GiveReadLineState then read the shared SprayPoints that this walk left
 * behind. When AssignedLines is set, the line list replaces the coverage as the source of states.
 * Most methods wrap their failures with ReRaise<EMipMapError> and the method's name.
 */
#include "display/TSwathPanel.h"

#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A zero-length line is taken as just beside the point.
constexpr double ZeroLengthDistance = 0.00001;

// Cursor steps, in units, by the step count.
int StepUnits(int count) {
    // Counts 1 to 8 give 1 unit, 9 to 16 give 2, 17 to 24 give 4, and anything higher gives 8.
    if (count <= 8)
        return 1;
    if (count <= 16)
        return 2;
    if (count <= 24)
        return 4;
    return 8;
}

// A zero counts as a sign change, so a point lying exactly on a line stops NearestLine's walk.
bool SignDiffers(double a, double b) {
    return a == 0 || b == 0 || (a < 0) != (b < 0);
}

} // namespace

void GetBoundsCenter(const TSwathFieldBounds& bounds, double& lati, double& longi) {
    // Unset bounds give a centre of 0, 0.
    if (!bounds.IsSet()) {
        lati = longi = 0;
        return;
    }
    lati = (bounds.MinLati + bounds.MaxLati) / 2;
    longi = (bounds.MinLongi + bounds.MaxLongi) / 2;
}

TSwathPanel::TSwathPanel(TComponent* owner) : TCustomControl(owner) {
    SetColor(clBlack);
}

const TSwathView* TSwathPanel::View() const {
    // Every caller of View() fails when no view is selected or CurrentView is out of range.
    if (CurrentView < 0 || static_cast<size_t>(CurrentView) >= Views.size())
        throw EMipMapError("The swath panel has no view");
    return &Views[CurrentView];
}

TSwathView* TSwathPanel::View() {
    // The non-const form reuses the const range check.
    return const_cast<TSwathView*>(std::as_const(*this).View());
}

void TSwathPanel::CoupleTo(TLightBar& bar) {
    // Both callbacks capture this, so the panel must outlive the bar's use of them.
    bar.SwathStateProc = [this](int32_t swath) { return GiveSwathState(swath); };
    bar.SetStateCallback(
        [this](int32_t swath, TLineMarks& marks) { return GiveReadLineState(swath, marks); });
}

// ---------------------------------------------------------------- swath states

TSwathLocation TSwathPanel::GetFrameIndexAndMaskOfSwath(int32_t swath) const {
    try {
        return TCoverageFrames::LocateSwath(View()->Grid, swath);
    } catch (...) {
        ReRaise<EMipMapError>("GetFrameIndexAndMaskOfSwath");
    }
}

void TSwathPanel::ProcessFrameSwathForBreaks(const TCoverageFrame& frame,
                                             const TSwathLocation& at) {
    // A change is added only where a bit differs from the current state, so a run of equal bits
    // adds nothing. Each change sits at frame.Bottom() + k.
    for (int k = 0; k < TCoverageFrame::Size; ++k) {
        const bool set = frame.BitFromBottom(k, at.ByteColumn, at.Mask);
        if (set != SprayPoints.CurrentState)
            SprayPoints.AddSprayPoint(frame.Bottom() + k, set);
    }
}

// Missing frames (gaps of a row or more, and beyond the column's last frame)
// hold the swath's start state.
void TSwathPanel::ProcessFramesMatchingSwath(const TSwathLocation& at) {
    try {
        const std::vector<TCoverageFrame>& frames = View()->Frames.Frames();
        const bool start = SprayPoints.StartState;
        const TCoverageFrame* previous = nullptr;
        for (size_t i = View()->Frames.FirstOfColumn(at.FrameColumn);
             i < frames.size() && frames[i].Column == at.FrameColumn; ++i) {
            const TCoverageFrame& frame = frames[i];
            // A jump of two or more rows means frames are missing in between. The swath returns to
            // its start state at the top of the previous frame.
            if (previous != nullptr && frame.Row - previous->Row >= 2 &&
                SprayPoints.CurrentState != start)
                SprayPoints.AddSprayPoint(previous->Top(), start);
            // A fully covered frame or an empty frame adds at most one change, at its bottom. Only
            // mixed frames are read bit by bit.
            if (frame.Covered) {
                if (!SprayPoints.CurrentState)
                    SprayPoints.AddSprayPoint(frame.Bottom(), true);
            } else if (frame.Empty) {
                if (SprayPoints.CurrentState)
                    SprayPoints.AddSprayPoint(frame.Bottom(), false);
            } else {
                ProcessFrameSwathForBreaks(frame, at);
            }
            previous = &frame;
        }
        // After the column's last frame, the swath returns to its start state.
        if (previous != nullptr && SprayPoints.CurrentState != start)
            SprayPoints.AddSprayPoint(previous->Top(), start);
    } catch (...) {
        ReRaise<EMipMapError>("ProcessFramesMatchingSwath");
    }
}

void TSwathPanel::GetInfoForSwathToBeRead(int32_t swath) {
    try {
        // Clearing first keeps the changes of the previous swath out of this one; the maxima carry
        // over.
        SprayPoints.Clear(StartsSprayed);
        ProcessFramesMatchingSwath(GetFrameIndexAndMaskOfSwath(swath));
        SprayPoints.SumStretches();
    } catch (...) {
        ReRaise<EMipMapError>("GetInfoForSwathToBeRead");
    }
}

TSwathState TSwathPanel::GiveSwathStateOf(int32_t swath) {
    try {
        GetInfoForSwathToBeRead(swath);
        const TSprayPoints& sp = SprayPoints;
        // No changes means the swath is wholly in its start state: 2 when it starts sprayed,
        // otherwise 0.
        if (sp.Points.empty())
            return {static_cast<uint8_t>(StartsSprayed ? 2 : 0), 0};
        if (StartsSprayed) {
            if (sp.UnsprayedTotal == 0)
                return {2, 0};
            // The result is the sprayed share relative to the largest unsprayed sum; for example
            // MaxUnsprayed 200 and UnsprayedTotal 50 give 100 - 25 = 75.
            return {1, static_cast<uint8_t>(100 - sp.UnsprayedTotal * 100 / sp.MaxUnsprayed)};
        }
        if (sp.SprayedTotal == 0)
            return {0, 0};
        // For example SprayedTotal 30 and MaxSprayed 120 give 25.
        return {1, static_cast<uint8_t>(sp.SprayedTotal * 100 / sp.MaxSprayed)};
    } catch (...) {
        ReRaise<EMipMapError>("GiveSwathStateOf");
    }
}

TSwathState TSwathPanel::GiveAssignedLineSwathState(int32_t swath) const {
    // Only called after GiveSwathState or GiveReadLineState has checked AssignedLines. Any line
    // bearing the number makes the swath 2.
    const auto& lines = *AssignedLines;
    const bool assigned = std::any_of(
        lines.begin(), lines.end(), [swath](const TAssignedLine& l) { return l.Number == swath; });
    return {static_cast<uint8_t>(assigned ? 2 : 0), 0};
}

TSwathState TSwathPanel::GiveSwathState(int32_t swath) {
    try {
        if (AssignedLines)
            return GiveAssignedLineSwathState(swath);
        const TSwathState state = GiveSwathStateOf(swath);
        // A swath reported fully sprayed while starting sprayed, or reported 0, is removed from
        // KnownSwaths, every copy of it.
        if ((StartsSprayed && state.State == 2) || state.State == 0)
            std::erase(KnownSwaths, swath);
        return state;
    } catch (...) {
        ReRaise<EMipMapError>("GiveSwathState");
    }
}

TSwathState TSwathPanel::GiveReadLineState(int32_t swath, TLineMarks& marks) {
    try {
        marks.clear();
        if (AssignedLines) {
            for (const TAssignedLine& line : *AssignedLines) {
                if (line.Number != swath)
                    continue;
                // The line's end Y values are rounded into one on mark at the lower end and one
                // off mark at the higher end. The first line with the number wins.
                const auto low = static_cast<int32_t>(std::lround(std::min(line.P1.Y, line.P2.Y)));
                const auto high = static_cast<int32_t>(std::lround(std::max(line.P1.Y, line.P2.Y)));
                marks = {{low, true}, {high, false}};
                return {2, 0};
            }
            return {0, 0};
        }
        const TSwathState state = GiveSwathState(swath);
        // The marks copy the changes that GiveSwathState's walk has just left in SprayPoints.
        if (state.State == 1 || (state.State == 2 && !StartsSprayed))
            for (const TSprayPoint& p : SprayPoints.Points)
                marks.push_back({p.Position, p.On});
        return state;
    } catch (...) {
        ReRaise<EMipMapError>("GiveReadLineState");
    }
}

// Cross product divided by length gives a signed distance. For the line (0,0)-(10,0), the point
// (3,2) gives 2 and the point (3,-2) gives -2.
double TSwathPanel::SignedDistance(const TAssignedLine& line, const TPlanePoint& p) {
    const double dx = line.P2.X - line.P1.X;
    const double dy = line.P2.Y - line.P1.Y;
    const double length = std::hypot(dx, dy);
    if (length == 0)
        return ZeroLengthDistance;
    return (dx * (p.Y - line.P1.Y) - dy * (p.X - line.P1.X)) / length;
}

// Walks from the pair of lines found last towards the sign change of the
// distance; between two lines the nearer counts, beyond the outer lines the
// outer spacing carries on.
TNearestLine TSwathPanel::NearestLine(const TPlanePoint& p) {
    try {
        if (!AssignedLines || AssignedLines->empty())
            throw EMipMapError("There are no assigned lines");
        const auto& lines = *AssignedLines;
        auto distance = [&](size_t i) { return SignedDistance(lines[i], p); };
        if (lines.size() == 1)
            return {lines[0].Number, 0, distance(0)};
        // The walk starts at the last pair found, clamped so that j + 1 stays valid, and takes at
        // most lines.size() steps.
        size_t j = std::min(LastLineFound, lines.size() - 2);
        int outside = 0; // -1 before the first line, +1 beyond the last
        for (size_t walked = 0; walked < lines.size(); ++walked) {
            const double dj = distance(j), dn = distance(j + 1);
            if (SignDiffers(dj, dn))
                break;
            // The walk steps towards the smaller absolute distance; reaching either end marks the
            // point as lying outside the lines.
            if (std::fabs(dn) < std::fabs(dj)) {
                if (j + 2 == lines.size()) {
                    outside = 1;
                    break;
                }
                ++j;
            } else {
                if (j == 0) {
                    outside = -1;
                    break;
                }
                --j;
            }
        }
        LastLineFound = j;
        const double dj = distance(j), dn = distance(j + 1);
        const int32_t numbers = std::max(1, lines[j + 1].Number - lines[j].Number);
        const double spacing = std::fabs(dj - dn) / numbers;
        // The reference line and the direction in which numbers grow from it.
        size_t k = std::fabs(dj) <= std::fabs(dn) ? j : j + 1;
        int direction = k == j ? 1 : -1;
        if (outside != 0) {
            k = outside > 0 ? j + 1 : j;
            direction = outside;
        }
        const double dk = distance(k);
        // A zero spacing keeps the reference line's own number.
        const double spans = spacing > 0 ? std::fabs(dk) / spacing : 0;
        const double whole = std::trunc(spans);
        return {lines[k].Number + direction * static_cast<int32_t>(whole), spans - whole, dk};
    } catch (...) {
        ReRaise<EMipMapError>("NearestLine");
    }
}

// ---------------------------------------------------------------- views and cursor

void TSwathPanel::SelectItem(int32_t index) {
    try {
        if (Views.empty())
            return;
        // Too large an index is clamped to the last view. A negative index, or the current
        // selection of this mode, changes nothing. Each selection mode keeps its own entry in
        // Selections.
        index = std::min(index, static_cast<int32_t>(Views.size()) - 1);
        if (index < 0 || index == Selections[SelectionMode % SelectionModes])
            return;
        CurrentView = index;
        Selections[SelectionMode % SelectionModes] = index;
    } catch (...) {
        ReRaise<EMipMapError>("SelectItem");
    }
}

int32_t TSwathPanel::GetSelection() const {
    return Selections[SelectionMode % SelectionModes];
}

void TSwathPanel::SetKeyHeld(bool held) {
    // Only a fresh press resets the acceleration.
    if (held && !Held)
        StepCount = 1;
    Held = held;
}

void TSwathPanel::NudgeCursor(TButtonPositions position) {
    try {
        if (!CursorMode)
            return;
        if (position == bpMM) {
            StepCount = 1;
            return;
        }
        if (position != bpUM && position != bpLM && position != bpML && position != bpMR)
            return;
        // A change of direction restarts at one unit. Repeats in the same direction accelerate
        // only while the key is held, up to MaxStepCount.
        if (position != LastDirection) {
            StepCount = 1;
            LastDirection = position;
        } else if (Held) {
            StepCount = std::min(StepCount + 1, MaxStepCount);
        }
        const int step = StepUnits(StepCount);
        // A vertical step is a sixteenth of the panel height and a horizontal step is one grid
        // cell, each times the step units. bpUM moves Y up by that amount.
        const int vertical = step * (Height() / 16);
        const int horizontal = step * View()->Grid.CellSize;
        switch (position) {
        case bpUM:
            MoveCursor(0, vertical);
            break;
        case bpLM:
            MoveCursor(0, -vertical);
            break;
        case bpML:
            MoveCursor(-horizontal, 0);
            break;
        default:
            MoveCursor(horizontal, 0);
            break;
        }
    } catch (...) {
        ReRaise<EMipMapError>("NudgeCursor");
    }
}

void TSwathPanel::MoveCursor(int32_t dx, int32_t dy) {
    TSwathView& view = *View();
    view.Cursor.X += dx;
    view.Cursor.Y += dy;
    SpreadCursor();
}

// Every view's cursor goes to the same point of the ground in its own grid.
void TSwathPanel::SpreadCursor() {
    const TSwathView& current = *View();
    // The cursor is converted to metres with the current view's scale, then each view, the current
    // one included, converts those metres back into its own pixels.
    const double metresX = current.Cursor.X * current.Grid.MetersPerPixel;
    const double metresY = current.Cursor.Y * current.Grid.MetersPerPixel;
    for (TSwathView& view : Views)
        view.Cursor = view.Grid.MetersToPixels(metresX, metresY);
}

// ---------------------------------------------------------------- showing

void TSwathPanel::SetVisibility(bool show) {
    // Only display modes 0 and 3 change visibility here.
    if (DisplayMode != 0 && DisplayMode != 3)
        return;
    SetVisible(show);
    if (show)
        BringToFront();
}

void TSwathPanel::SetShown(bool show) {
    try {
        if (!show) {
            ShowPending = false;
            SetVisibility(false);
            return;
        }
        // In a non-zero mode the first call only opens a delay window. Later calls wait while
        // inside it, and a call after the window shows the panel. Without a clock, the second call
        // shows it.
        if (!Visible() && DisplayMode != 0) {
            TGPSClock* clock = Globals().GPSClock;
            if (!ShowPending) {
                ShowPending = true;
                if (clock != nullptr)
                    ShowWindow = clock->MakeTimeWindow(ShowDelayMs);
                return;
            }
            if (clock != nullptr && clock->IsInWindow(ShowWindow))
                return;
            ShowPending = false;
        }
        SetVisibility(true);
    } catch (...) {
        ReRaise<EMipMapError>("SetShown");
    }
}

void TSwathPanel::RedrawSwaths() {
    try {
        // Each redraw retries a pending show; this is how the delay completes.
        if (ShowPending)
            SetShown(true);
        if (Frozen || Views.empty() || View()->Frames.Empty())
            return;
        // In mode 0 the cursor is brought back to the view's centre and spread to the other views.
        if (DisplayMode == 0) {
            View()->Cursor = View()->Centre;
            SpreadCursor();
        }
        if (Visible())
            Repaint();
    } catch (...) {
        ReRaise<EMipMapError>("RedrawSwaths");
    }
}
