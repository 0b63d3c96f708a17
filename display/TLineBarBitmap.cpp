/*
 * Draws the bar of the line being flown into a one-bit strip. White blocks show the sprayed
 * stretches between WindowStart and WindowEnd, and positions map to rows around ReferenceRow.
 * SetTargetSwath asks StateCallback for the line's state and percentage, passing Marks, then
 * RenewLineBar clears the strip and calls DrawCurrentLinebar. That method picks a case from where
 * the marks lie against the window, the origin and the current position, sets DistanceAhead or
 * DistanceBehind, and draws through MoveTo/BlockTo pairs. Marks must be sorted by Position,
 * because FindMark searches them with lower_bound.
 */
#include "display/TLineBarBitmap.h"

#include "core/EUserMessage.h"
#include "core/ReRaise.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>

namespace {

// v rounded to the nearest integer, halves to even.
int32_t RoundHalfEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// Failures of this unit name the operation first.
template <class F>
void Guarded(const char* place, F&& body) {
    // EUserMessage passes through unchanged; any other failure becomes an ELineBarError such as
    // "RenewLineBar: <message>".
    try {
        body();
    } catch (const EUserMessage&) {
        throw;
    } catch (...) {
        throw ELineBarError(Format("%s: %s", place, CurrentExceptionMessage()));
    }
}

} // namespace

TLineBarBitmap::TLineBarBitmap(int width, int height) : TBitmap(width, height, pf1bit) {
    Canvas()->Pen.Color = clWhite;
    Canvas()->Brush.Color = clBlack;
}

void TLineBarBitmap::SetTargetSwath(int32_t line) {
    Guarded("SetTargetSwath", [&] {
        // A repeat call for the same line in the same direction does nothing, so the callback is
        // not asked again.
        if (!StateCallback || (line == TargetSwath && Reversed == LastReversed))
            return;
        LastReversed = Reversed;
        TargetSwath = line;
        const TSwathState state = StateCallback(line, Marks);
        SwathState = state.State;
        SwathPercent = state.Percent;
        RenewLineBar();
    });
}

void TLineBarBitmap::RenewLineBar() {
    Guarded("RenewLineBar", [&] {
        TCanvas& canvas = *Canvas();
        // The centre column and the first black fill are set up only once; each later call just
        // clears the bar. BarDrawn then records whether this pass drew any white.
        if (!Prepared) {
            CentreColumn = Width() / 2;
            canvas.Pen.Width = Width() - 2;
            canvas.Pen.Color = clWhite;
            canvas.Brush.Color = clBlack;
            canvas.FillRect(Rect(0, 0, Width(), Height()));
            Prepared = true;
        }
        ClearBar();
        BarDrawn = false;
        bool sprayingAhead = false;
        DrawCurrentLinebar(sprayingAhead);
    });
}

int TLineBarBitmap::Row(double position) const {
    // For example, with ReferenceRow 120 and PixelsPerUnit 0.5, a position 10 beyond BarOrigin
    // gives offset 5: row 125, or row 115 when Reversed.
    const int32_t offset = RoundHalfEven((position - BarOrigin) * PixelsPerUnit);
    return Reversed ? ReferenceRow - offset : ReferenceRow + offset;
}

// Black, with a white row of one pixel at the top.
void TLineBarBitmap::ClearBar() {
    TCanvas& canvas = *Canvas();
    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    canvas.CopyMode = cmSrcCopy;
    canvas.FillRect(Rect(0, 0, Width(), Height()));
    canvas.Pen.Color = clWhite;
    canvas.Pen.Width = 1;
    canvas.Brush.Color = clWhite;
    canvas.Rectangle(1, 1, Width(), 2);
}

void TLineBarBitmap::MoveTo(double position) {
    Canvas()->MoveTo(CentreColumn, Row(position));
}

void TLineBarBitmap::BlockTo(double position) {
    // Fills from the pen's row, as the last MoveTo left it, to the position's row, one pixel in
    // from each side.
    BarDrawn = true;
    TCanvas& canvas = *Canvas();
    canvas.Pen.Width = 1;
    canvas.Pen.Color = clWhite;
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.Rectangle(1, canvas.PenPos().Y, Width() - 1, Row(position));
}

// Paints the whole window white, with both window ends rounded first.
void TLineBarBitmap::FullBar() {
    MoveTo(RoundHalfEven(WindowStart));
    BlockTo(RoundHalfEven(WindowEnd));
}

// Gives the index of the first mark at or after the rounded position, or -1 if every mark lies
// before it. For marks at 10, 20 and 30, position 14.6 gives 1 and 31 gives -1.
int TLineBarBitmap::FindMark(double position) const {
    const int32_t key = RoundHalfEven(position);
    const auto at = std::lower_bound(Marks.begin(), Marks.end(), key,
                                     [](const TLineMark& m, int32_t p) { return m.Position < p; });
    return at == Marks.end() ? -1 : static_cast<int>(at - Marks.begin());
}

void TLineBarBitmap::SetDistance(bool ahead, int mark) {
    // The gap in positions times Grid.MetersPerPixel, divided by LineUnit. For example, a gap of
    // 50 with 2 metres per pixel and LineUnit 1 gives 100; ahead chooses which distance receives
    // it.
    const double metres =
        std::fabs(Marks[mark].Position - BarOrigin) * Grid.MetersPerPixel / LineUnit;
    (ahead ? DistanceAhead : DistanceBehind) = static_cast<float>(metres);
}

void TLineBarBitmap::DrawCurrentLinebar(bool& sprayingAhead) {
    Guarded("DrawCurrentLinebar", [&] {
        DistanceAhead = DistanceBehind = 0;
        sprayingAhead = false;
        MoreAhead = true;
        // A line that starts sprayed and is fully sprayed is drawn whole; state 0 leaves the bar
        // as cleared. With fewer than two marks the state falls back to 2 or 0 from StartsSprayed,
        // the marks are dropped and nothing is drawn.
        if (StartsSprayed && SwathState == 2) {
            FullBar();
            return;
        }
        if (SwathState == 0)
            return;
        if (Marks.size() < 2) {
            SwathState = StartsSprayed ? 2 : 0;
            Marks.clear();
            return;
        }
        ClearBar();
        const int last = static_cast<int>(Marks.size()) - 1;
        const int s = FindMark(WindowStart);
        const int o = FindMark(BarOrigin);
        const int c = FindMark(CurrentPosition);
        const int e = FindMark(WindowEnd);
        // If the next mark at or after the current position turns the spray off, the aircraft is
        // spraying now. If no such mark exists, StartsSprayed decides.
        sprayingAhead = c >= 0 ? !Marks[c].SprayOn : StartsSprayed;
        if (s < 0) { // every mark lies before the window
            if (StartsSprayed)
                FullBar();
            SetDistance(!Reversed, last);
            return;
        }
        if (e == 0) { // every mark lies at or after the window's end
            if (StartsSprayed)
                FullBar();
            SetDistance(Reversed, 0);
            return;
        }
        if (Marks[s].Position > WindowEnd) { // none inside the window
            if (sprayingAhead)
                FullBar();
            SetDistance(true, Reversed ? s : s - 1);
            return;
        }
        // The mark that lies ahead depends on direction. Reversed, it is the mark at or after the
        // origin; otherwise it is the mark before the origin, or the last mark when none follows
        // it. MoreAhead becomes false when that mark lies inside the window.
        if (Reversed) {
            if (o < 0) {
                SetDistance(false, last);
            } else if (Marks[o].Position > BarOrigin) {
                SetDistance(true, o);
                MoreAhead = Marks[o].Position > WindowEnd;
            }
        } else {
            const int p = o < 0 ? last : o - 1;
            if (o == 0) {
                SetDistance(false, o);
            } else {
                SetDistance(true, p);
                MoreAhead = Marks[p].Position < WindowStart;
            }
        }
        DrawMarks(s);
    });
}

// From the first mark inside the window to the window's end.
void TLineBarBitmap::DrawMarks(int first) {
    const TLineMark& start = Marks[first];
    // A mark with SprayOn starts a sprayed stretch, whose block is drawn at the next mark that
    // turns the spray off. If the first mark turns the spray off, spraying ran from the window's
    // start up to it. For marks 10 on, 20 off and 30 on in a window 0 to 35, the blocks are 10–20
    // and 30–35.
    if (start.SprayOn) {
        MoveTo(start.Position);
    } else {
        MoveTo(RoundHalfEven(WindowStart));
        BlockTo(start.Position);
    }
    // Starting at first means a window holding a single mark still has that mark checked for the
    // closing block.
    size_t handled = static_cast<size_t>(first);
    for (size_t m = handled + 1; m < Marks.size() && Marks[m].Position < WindowEnd; ++m) {
        if (Marks[m].SprayOn)
            MoveTo(Marks[m].Position);
        else
            BlockTo(Marks[m].Position);
        handled = m;
    }
    if (Marks[handled].SprayOn)
        BlockTo(RoundHalfEven(WindowEnd));
}
