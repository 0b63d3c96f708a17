/*
 * Adds track-mode drawing and a rack-state text line to the point-navigation panel. With a track
 * loaded, DrawGuidance first computes the vector from the aircraft to the track point in the
 * heading frame, scaled through the TrackScale table. It then draws that vector and the track line
 * square to it, clipped to TrackClip, and draws the bags over them. Without a track, the base
 * guidance is drawn. DrawTexts queues its extra lines after the base texts, so they go through the
 * same clearance pass.
 */
#include "display/TCurveNav.h"

#include "core/TCoordConvert.h"
#include "platform/gui/TBitmap.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TDateTime.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// Clips y = e * x + f to the box: crossings of the left and right edges
// strictly between top and bottom first, then of the top and bottom edges
// strictly between left and right; the first two count.
bool ClipLine(double e, double f, const TCurveNav::TClipBox& box, TCurveNav::TTrackLine& line) {
    std::vector<std::pair<int, int>> hits;
    for (int x : {box.Left, box.Right}) {
        const double y = e * x + f;
        if (y > box.Top && y < box.Bottom)
            hits.emplace_back(x, RoundEven(y));
    }
    if (e != 0)
        for (int y : {box.Top, box.Bottom}) {
            const double x = (y - f) / e;
            if (x > box.Left && x < box.Right)
                hits.emplace_back(RoundEven(x), y);
        }
    if (hits.size() < 2)
        return false;
    line = {hits[0].first, hits[0].second, hits[1].first, hits[1].second};
    return true;
}

} // namespace

TCurveNav::TCurveNav(TComponent* owner) : TPointNavPanel(owner) {
    TrackScaleDistance = 80.0f;
    TrackLoaded = false;
    RackState = 0;
    RackEjectedCount = 0;
}

TCurveNav::~TCurveNav() = default;

float TCurveNav::TrackScale(float x) {
    // v counts 4 m steps when x is metres over 80, and TrackScaleTable[i] is reached at v = i + 1.
    // For 10 m: v is 2.5, k is 2, and 55 + 0.5 × (72 − 55) = 63.5; times 0.00625 this gives 0.397,
    // i.e. 63.5 of 160 pixels.
    const float v = std::fabs(20 * x);
    if (v > 100)
        return 2;
    const int k = static_cast<int>(std::trunc(v));
    float result;
    if (k == 0)
        result = v * TrackScaleTable[0];
    else if (k < 10)
        result = TrackScaleTable[k - 1] +
                 (v - static_cast<float>(k)) * (TrackScaleTable[k] - TrackScaleTable[k - 1]);
    else
        result = TrackScaleTable[9];
    if (result == 0)
        result = 0.01f;
    return result * 0.00625f;
}

TCurveNav::TTrackLine TCurveNav::ClipTrackLine(int dx, int dy, const TClipBox& box) {
    if (dy == 0)
        return {dx, box.Top, dx, box.Bottom};
    if (dx == 0)
        return {box.Left, dy, box.Right, dy};
    TTrackLine line;
    if (std::abs(dx) < std::abs(dy)) {
        // Points of the line satisfy dx·x + dy·y = dx² + dy², written here as y = e·x + f. For
        // (30, −40) in the default box, e is 0.75 and f is −62.5, and the line runs from (160, 58)
        // to (−77, −120).
        const double e = -static_cast<double>(dx) / dy;
        if (ClipLine(e, dy - dx * e, box, line))
            return line;
    } else {
        // The same with x and y exchanged, so that the slope stays at most 1.
        const double e = -static_cast<double>(dy) / dx;
        const TClipBox transposed{box.Top, box.Left, box.Bottom, box.Right};
        if (ClipLine(e, dx - dy * e, transposed, line))
            return {line.Y1, line.X1, line.Y2, line.X2};
    }
    return {dx, dy, dx, dy};
}

void TCurveNav::ComputeTrackVector() {
    // Far from any target as far as the heading-source rule is concerned.
    BagDistance = 1000;
    const TTimedPosition track{TrackPointLati, TrackPointLongi, 0, 0};
    const TTimedPosition aircraft{Aircraft.Lati, Aircraft.Longi, Aircraft.Alti, Aircraft.Time};
    // Converter is not null here, because Update calls DrawGuidance only when GuidanceShown, which
    // requires a converter.
    OffTrackDistance = static_cast<float>(Converter->DistanceFromCurrent(track));
    const double perDegree = Converter->UpdateMetersPerDegree();
    const double north = perDegree * (TrackPointLati - Aircraft.Lati);
    const double east =
        (TrackPointLongi - Aircraft.Longi) * perDegree * Converter->LongitudeScaleRatio(aircraft);
    SelectHeadingVector();
    const double x = DirectionInUse.X;
    const double y = DirectionInUse.Y;
    const double right = east * y - north * x;
    const double ahead = east * x + north * y;
    const double d = std::hypot(right, ahead);
    // At the track point the vector is zero, and ClipTrackLine then draws the vertical line
    // through the centre.
    if (d < 0.001) {
        TrackEndX = TrackEndY = 0;
        return;
    }
    float s = TrackScale(static_cast<float>(d / TrackScaleDistance));
    if (s > 2) {
        TrackEndX = RoundEven(1000 * right / d);
        // TrackEndY is negated because ahead points up the screen while canvas y grows downward.
        TrackEndY = -RoundEven(1000 * ahead / d);
    } else {
        s *= 160;
        TrackEndX = RoundEven(s * right / d);
        TrackEndY = -RoundEven(s * ahead / d);
    }
}

void TCurveNav::DrawTrackLines() {
    TCanvas& c = ImageCanvas();
    if (TrackBackground != nullptr)
        c.Draw(0, 0, *TrackBackground);
    c.Brush.Color = clBlack;
    c.Pen.Color = clWhite;
    c.Pen.Width = 3;
    const TTrackLine line = ClipTrackLine(TrackEndX, TrackEndY, TrackClip);
    c.MoveTo(TrackCentreX + line.X1, TrackCentreY + line.Y1);
    c.LineTo(TrackCentreX + line.X2, TrackCentreY + line.Y2);
    c.MoveTo(TrackCentreX, TrackCentreY);
    c.LineTo(TrackCentreX + TrackEndX, TrackCentreY + TrackEndY);
    c.Pen.Width = 1;
}

void TCurveNav::DrawGuidance() {
    if (!TrackLoaded) {
        TPointNavPanel::DrawGuidance();
        return;
    }
    ComputeTrackVector();
    const double north = (Target.Lati - Offset.Lati) * DegreeLat;
    const double east = (Target.Longi - Offset.Longi) * DegreeLon;
    DrawTrackLines();
    DrawBags(east * BagScale, north * BagScale);
}

void TCurveNav::DrawTexts() {
    TPointNavPanel::DrawTexts();
    TCanvas& c = ImageCanvas();
    const int h = Height();
    // GuidanceShown is false when there is no GPS position, so these lines are added only when the
    // track vector was drawn in this frame.
    if (GuidanceShown && TrackLoaded) {
        PutText(10, h - 3 * c.TextHeight("Speed"),
                Format("TrackTime: %s", FormatDateTime("d:  hh:nn:ss", TrackTime)));
        PutText(10, 5, Format("Offtrack %.1F meters           ", OffTrackDistance));
    }
    std::string rack;
    switch (RackState) {
    case 1:
        rack = "Rack Empty";
        break;
    case 2:
        rack = "Rack Loaded";
        break;
    case 3:
        rack = Format("Rack ejected: %d", RackEjectedCount);
        break;
    default:
        // A rack state outside 1 to 3 adds nothing. A listed state is still queued when the base
        // texts stopped early for lack of a GPS position.
        return;
    }
    c.Font.SetColor(clWhite);
    PutText(10, h - 5 * c.TextHeight("Racked"), rack);
}
