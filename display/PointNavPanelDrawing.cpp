// The point-navigation panel's drawing: one complete redraw per Update.

#include "core/TCoordConvert.h"
#include "display/TPointNavPanel.h"
#include "platform/gui/TBitmap.h"
#include "platform/rtl/Format.h"

#include <cmath>

namespace {

// Nearest integer, halves to even.
int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// Whether a screen offset can be drawn; NaN cannot.
bool OnScreen(double a, double b) {
    return std::fabs(a) <= TPointNavPanel::MaxScreenOffset &&
           std::fabs(b) <= TPointNavPanel::MaxScreenOffset;
}

} // namespace

// Each redraw starts from the stored background copied over the image, so nothing of the last
// frame survives. Guidance is drawn before the texts so that the texts' clearance can cut it away
// beneath them.
void TPointNavPanel::Update() {
    TCanvas& c = ImageCanvas();
    c.CopyMode = cmSrcCopy;
    c.Draw(BackgroundX, BackgroundY, *Background);
    c.Brush.Color = clBlack;
    c.Brush.Style = bsSolid;
    c.Pen.Color = clWhite;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    // Converter is tested for null before its flag is read. With no GPS position, no converter or
    // a stale extrapolation, neither the guidance nor the bags are drawn, and TCurveNav's extra
    // texts are skipped too.
    GuidanceShown = GPSStatus != 0 && Converter != nullptr && !Converter->ExtrapolationStale;
    if (GuidanceShown)
        DrawGuidance();
    PutTexts.clear();
    DrawTexts();
    DrawPutTexts();
}

// Texts are only queued here and are drawn by DrawPutTexts. The font size in force at the call is
// stored, so a text measured at a temporary size is also drawn at it.
void TPointNavPanel::PutText(int x, int y, const std::string& text) {
    PutTexts.push_back({x, y, text, ImageCanvas().Font.Size()});
}

// A line or icon that ran up to a text's glyphs would read as struck through
// it: round every text the guidance gives way to the background. All of them
// are cleared before any is drawn, so that no text's clearance cuts another.
void TPointNavPanel::DrawPutTexts() {
    TCanvas& c = ImageCanvas();
    const int size = c.Font.Size();
    const TCanvas& background = *Background->Canvas();
    for (const TPutText& t : PutTexts) {
        c.Font.SetSize(t.FontSize);
        const TSize extent = c.TextExtent(t.Text);
        const TRect around = Rect(t.X - TextClearance, t.Y - TextClearance,
                                  t.X + extent.cx + TextClearance, t.Y + extent.cy + TextClearance);
        // The background bitmap sits at (BackgroundX, BackgroundY) on the canvas, so the source is
        // shifted back by that much. With BackgroundX 10, a text at x 50 and a clearance of 2,
        // canvas x 48 is copied from background x 38.
        c.CopyRect(around, background, around.Offset(-BackgroundX, -BackgroundY));
    }
    for (const TPutText& t : PutTexts) {
        c.Font.SetSize(t.FontSize);
        c.TextOut(t.X, t.Y, t.Text);
    }
    c.Font.SetSize(size);
}

// The target at six scales: at 12 m per panel height the line from the
// centre and an X, then squares at 36 m to 2916 m, each smaller than the
// last, so the pilot sees both the far approach and the last metres.
void TPointNavPanel::DrawGuidance() {
    if (!BagLocationSet)
        return;
    // Metre offsets of the target from Offset, north and east, scaled from degrees by DegreeLat
    // and DegreeLon.
    const double north = (Target.Lati - Offset.Lati) * DegreeLat;
    const double east = (Target.Longi - Offset.Longi) * DegreeLon;
    const double x = DirectionInUse.X;
    const double y = DirectionInUse.Y;
    // DirectionInUse is taken as the (east, north) heading. Heading north (0, 1) gives right =
    // east and ahead = north; heading east (1, 0) gives right = −north and ahead = east.
    const double right = east * y - north * x;
    const double ahead = east * x + north * y;
    // For a panel 240 high, outer is 110 and step is 20.8, which gives squares with half-sizes 89,
    // 68, 48, 27 and 6 and a cross of 27.
    const float outer = static_cast<float>(Height() / 2 - 10);
    const float step = (outer - 6) * 0.2f;
    const double h = Height();
    for (int i = 1; i <= 6; ++i) {
        // Screen offset at this scale. With a height of 240 and a radius of 12, a target 3 m to
        // the right sits 60 pixels to the right.
        const double a = h * right / RingRadius[i];
        const double b = h * ahead / RingRadius[i];
        if (i == 1) {
            DrawTargetLine(a, b);
            DrawMarker(a, b, RoundEven(outer - 4 * step), true);
        } else {
            // DrawMarker saves and restores the pen it is given, so the dash set here reaches the
            // second square and must be reset afterwards.
            ImageCanvas().Pen.Style = i == 2 ? psDash : psSolid;
            DrawMarker(a, b, RoundEven(outer - static_cast<float>(i - 1) * step), false);
            ImageCanvas().Pen.Style = psSolid;
        }
    }
    DrawBags(east * BagScale, north * BagScale);
}

void TPointNavPanel::DrawTargetLine(double a, double b) {
    TCanvas& c = ImageCanvas();
    // An off-screen target keeps its direction but is cut to 1000 pixels, which runs past the
    // panel edge. A zero or NaN length draws nothing.
    if (!OnScreen(a, b)) {
        const double length = std::hypot(a, b);
        if (!(length > 0))
            return;
        a = a * 1000 / length;
        b = b * 1000 / length;
    }
    c.Pen.Width = 2;
    c.MoveTo(CentreX, CentreY);
    c.LineTo(CentreX + RoundEven(a), CentreY - RoundEven(b));
    c.Pen.Width = 1;
}

void TPointNavPanel::DrawMarker(double a, double b, int halfSize, bool cross) {
    if (!OnScreen(a, b))
        return;
    TCanvas& c = ImageCanvas();
    const TPen saved = c.Pen;
    c.Pen.Color = clWhite;
    c.Pen.Width = 2;
    const int x1 = CentreX + RoundEven(a - halfSize);
    const int x2 = CentreX + RoundEven(a + halfSize);
    const int y1 = CentreY - RoundEven(b - halfSize);
    const int y2 = CentreY - RoundEven(b + halfSize);
    if (cross) {
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
        c.MoveTo(x1, y2);
        c.LineTo(x2, y1);
    } else {
        c.MoveTo(x1, y1);
        c.LineTo(x2, y1);
        c.LineTo(x2, y2);
        c.LineTo(x1, y2);
        c.LineTo(x1, y1);
    }
    c.Pen = saved;
}

// Bags are drawn at H pixels per BagRadius metres.
void TPointNavPanel::DrawBags(double e, double n) {
    if (TreeIcon != nullptr && PickedTreeIcon != nullptr)
        DrawIcons(NearBagList, e, n, false);
    if (NavPointIcon != nullptr)
        DrawIcons(NearNSBagList, e, n, true);
}

void TPointNavPanel::DrawIcons(const std::vector<TNearBagRecord>& bags, double e, double n,
                               bool navPointIcon) {
    TCanvas& c = ImageCanvas();
    const double x = DirectionInUse.X;
    const double y = DirectionInUse.Y;
    const double h = Height();
    for (const TNearBagRecord& bag : bags) {
        const double be = e + bag.East;
        const double bn = n + bag.North;
        // The same rotation as DrawGuidance, with screen y negated. Each icon is centred on its
        // point by subtracting its half width and half height.
        const double px = h * (be * y - bn * x);
        const double py = -h * (be * x + bn * y);
        if (!OnScreen(px, py))
            continue;
        if (navPointIcon)
            c.Draw(CentreX + RoundEven(px) - NavHalfWidth, CentreY + RoundEven(py) - NavHalfHeight,
                   *NavPointIcon);
        else
            c.Draw(CentreX + RoundEven(px) - TreeHalfWidth,
                   CentreY + RoundEven(py) - TreeHalfHeight,
                   bag.IsPlaced != 0 ? *PickedTreeIcon : *TreeIcon);
    }
}

std::string TPointNavPanel::DistanceText(float metres, TLengthUnits units) {
    if (units == lu_meter) {
        if (metres > 1000)
            return Format("%.1F km", static_cast<double>(metres) * KilometersPerMeter);
        return Format("%.1F m", metres);
    }
    const double feet = metres / MetersPerFoot;
    if (feet > FeetPerMile)
        return Format("%.1F mi", feet / FeetPerMile);
    return Format("%.1F ft", feet);
}

std::string TPointNavPanel::SpeedText(float speed, TSpeedUnits units) {
    // Speed is taken in metres per second, the unit printed unconverted. A unit not listed gives
    // an empty string.
    switch (units) {
    case spdu_Knots:
        return Format("Speed: %.1F knots", speed * KnotsPerMeterPerSecond);
    case spdu_MetersPerSecond:
        return Format("Speed: %.1F m/s", speed);
    case spdu_MPH:
        return Format("Speed: %.1F mph", speed * MphPerMeterPerSecond);
    case spdu_KPH:
        return Format("%.1F kph", speed * KphPerMeterPerSecond);
    }
    return {};
}

void TPointNavPanel::TextAtBottomRight(const std::string& text) {
    TCanvas& c = ImageCanvas();
    PutText(Width() - c.TextWidth(text) - 2, Height() - c.TextHeight(text) - 2, text);
}

void TPointNavPanel::CentredText(int y, const std::string& text) {
    TCanvas& c = ImageCanvas();
    PutText(CentreX - c.TextWidth(text) / 2, y, text);
}

void TPointNavPanel::DrawTexts() {
    TCanvas& c = ImageCanvas();
    c.Font.SetColor(clWhite);
    c.CopyMode = cmSrcCopy;
    const int w = Width();
    const int h = Height();
    const std::string distance =
        BagLocationSet ? DistanceText(BagDistance, LengthUnits) : std::string();

    // The receiver message replaces the status marks. Only a status of 0 with a sending receiver
    // ends the texts early, leaving out the speed, mode and bag lines.
    if (ReceiverNotSending) {
        PutText(5, 50, "GPS RECEIVER IS NOT SENDING!");
    } else {
        switch (GPSStatus) {
        case 0:
            CentredText(50, "NO GPS POSITION!");
            return;
        case 1:
            CentredText(70, "W");
            break;
        case 4:
            TextAtBottomRight("C");
            break;
        case 5:
            TextAtBottomRight("F");
            break;
        default:
            break;
        }
    }

    PutText(10, h - c.TextHeight("Speed"), SpeedText(Speed, SpeedUnits));
    PutText(10, h / 3 + 4, InDeployMode ? "DEPLOYING" : "RETRIEVING");

    if (ShowCompassText && !DirectionFrozen)
        TextAtBottomRight(UsingCompassHeading ? "HDG" : "TRK");
    // A frozen direction puts FIX in the bottom-right place of HDG/TRK. A compass that is not
    // working adds a C to its left, offset by the width of C and two spaces.
    if (DirectionFrozen) {
        const int fx = w - c.TextWidth("FIX") - 2;
        PutText(fx, h - c.TextHeight("FIX") - 2, "FIX");
        if (!CompassWorking)
            PutText(fx - c.TextWidth("C  "), h - c.TextHeight("F") - 2, "C");
    }

    // On panels narrower than 500 pixels the text is measured at size 14. PutText stores that
    // size, so the text is also drawn at 14 after the font is restored.
    auto bigText = [&](const char* text) {
        const int size = c.Font.Size();
        if (w < 500)
            c.Font.SetSize(14);
        CentredText(100, text);
        c.Font.SetSize(size);
    };
    if (isDeploying)
        bigText("DEPLOYED");
    if (isRetrieving)
        bigText("RETRIEVED");

    if (TrackLoaded)
        return;
    if (BagLocationSet) {
        if (!NamedPoint)
            pointName = Format("line: %d bag: %d", LineId, BagId);
        PutText(10, 5, Format("%s:  %s", pointName, distance));
    } else {
        PutText(10, 5, "NO BAG SELECTED");
    }
}
