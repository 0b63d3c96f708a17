/*
 * Draws a map sheet as an image larger than its panel by Margin on every side, filled frame by
 * frame from a frame server and slid under the panel as the centre moves. PlaceAt fixes the
 * sheet's pixel and geographic bounds around a centre, and ComputeZones derives three nested zones
 * from them. MoveTo tests each new centre against those zones, raising events and starting a child
 * sheet near or past the edge. DrawStep, called repeatedly, draws one frame per call, then
 * publishes the mosaic and shows the sheet. Once a child is shown, the first sheet of the chain
 * hands it over and frees itself.
 */
#include "display/TSheet.h"

#include "display/RleCode.h"
#include "display/Tframeserver.h"
#include "platform/rtl/Format.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

namespace {

// Rounds halves to even; false for a value that is no pixel position.
bool RoundPixel(double value, int& out) {
    const double r = std::nearbyint(value);
    // The negated test also rejects NaN and infinities, because every comparison with NaN is
    // false.
    if (!(std::fabs(r) <= std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(r);
    return true;
}

// The number at the end of a sheet name ("S12" -> 12).
int NameNumber(const std::string& name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
        --i;
    // No trailing digits, or more than nine of them, gives 0, so stoi never sees a number beyond
    // int; "S12" stops at index 1 and yields 12, and "Sheet" yields 0.
    if (i == name.size() || name.size() - i > 9)
        return 0;
    return std::stoi(name.substr(i));
}

} // namespace

TSheet::TSheet(TComponent* owner) : TImage(owner) {
    SetMapscale(5);
}

TSheet::~TSheet() {
    // Both links are cut so that neither neighbour keeps a pointer to a freed sheet.
    if (child_ != nullptr)
        child_->parentSheet_ = nullptr;
    if (parentSheet_ != nullptr && parentSheet_->child_ == this)
        parentSheet_->child_ = nullptr;
    if (frameServer_ != nullptr)
        frameServer_->ReleaseSheetFrames(sheetNumber_);
}

void TSheet::SetUsingMouse(bool value) {
    usingMouse_ = value;
    if (value)
        SetCursor(crCross);
}

void TSheet::SetMapscale(TMapScales value) {
    // The frame scale and pixel factor are recomputed only on a real change, but the scale is
    // always passed down so the whole chain shares it.
    if (value != mapScale_) {
        frameScale_ = FrameScaleOf(value);
        pixelFactor_ = PixelFactorOf(frameScale_);
        mapScale_ = value;
    }
    if (child_ != nullptr)
        child_->SetMapscale(value);
}

void TSheet::SetEnabled(bool enabled) {
    if (enabled == Enabled())
        return;
    TImage::SetEnabled(enabled);
    // A sheet that is still being built is left to finish; only a finished one starts over.
    if (drawn_)
        Replot();
}

void TSheet::SetFrameServer(Tframeserver* server) {
    // The first server wins, so a sheet takes a sheet number only once.
    if (frameServer_ != nullptr || server == nullptr)
        return;
    frameServer_ = server;
    sheetNumber_ = server->NextSheetNumber();
}

void TSheet::PlaceAt(const TGeoPoint& center) {
    center_ = center;
    const int panelWidth = Parent() != nullptr ? Parent()->ClientWidth() : 0;
    const int panelHeight = Parent() != nullptr ? Parent()->ClientHeight() : 0;
    view_ = TSheetBounds{};
    view_.Right = panelWidth;
    view_.Bottom = panelHeight;
    TSheetBounds b;
    b.Left = -Margin;
    b.Top = -Margin;
    b.Right = panelWidth + Margin;
    b.Bottom = panelHeight + Margin;
    // The sheet is the panel plus Margin on each side; SetBounds puts it at the origin and
    // Reposition moves it later.
    const int width = b.Right - b.Left, height = b.Bottom - b.Top;
    SetBounds(0, 0, width, height);
    Picture()->SetSize(width, height);

    ComputeGeoBounds(view_, center, pixelFactor_);
    const float g = static_cast<float>(static_cast<double>(b.Bottom - b.Top) / pixelFactor_);
    // Dividing by the cosine of the latitude widens the longitude span because degrees of
    // longitude shrink towards the poles; at 60 degrees the span doubles.
    const float w = static_cast<float>((static_cast<double>(b.Right - b.Left) / pixelFactor_) /
                                       std::cos(center.Lati * std::numbers::pi / 180.0));
    b.North = center.Lati + g;
    // The latitude span is 2g, centred on the given centre.
    b.South = b.North - 2.0 * g;
    b.West = center.Longi - w;
    b.East = center.Longi + w;
    bounds_ = b;
    ComputeZones();
}

void TSheet::ComputeZones() {
    const TSheetBounds& b = *bounds_;
    const float halfViewLat = static_cast<float>((view_.North - view_.South) / 2);
    const float halfViewLon = static_cast<float>((view_.East - view_.West) / 2);
    // Visible zone: the sheet grown by half the view on each side. Overrun zone: shrunk by the
    // same. Bump zone: a quarter of the spare span about the middle. For a sheet spanning 1.0
    // degree and a view 0.6: 0.3 beyond each edge, 0.3 inside, and 0.1 either side of the middle,
    // so the bump zone lies inside the overrun zone.
    visibleZone_ = {b.West - halfViewLon, b.East + halfViewLon, b.North + halfViewLat,
                    b.South - halfViewLat};
    overrunZone_ = {b.West + halfViewLon, b.East - halfViewLon, b.North - halfViewLat,
                    b.South + halfViewLat};
    const double midLat = (b.North + b.South) / 2;
    const double midLon = (b.West + b.East) / 2;
    const float quarterLat =
        static_cast<float>(((b.North - b.South) - (view_.North - view_.South)) / 4);
    const float quarterLon =
        static_cast<float>(((b.East - b.West) - (view_.East - view_.West)) / 4);
    bumpZone_ = {midLon - quarterLon, midLon + quarterLon, midLat + quarterLat,
                 midLat - quarterLat};
}

void TSheet::MoveTo(const TGeoPoint& p) {
    if (p.Lati == center_.Lati && p.Longi == center_.Longi)
        return;
    center_ = p;
    needsPlacement_ = true;
    // The child follows first, so it keeps moving even once this sheet is off.
    if (child_ != nullptr)
        child_->MoveTo(p);
    if (off_ || !bounds_)
        return;
    // Leaving the visible zone retires this sheet for good; later moves skip every zone test.
    if (!visibleZone_.Contains(p.Lati, p.Longi)) {
        if (child_ == nullptr)
            CreateChild();
        off_ = true;
        if (OnNotVisible)
            OnNotVisible(this);
        return;
    }
    if (!bumpZone_.Contains(p.Lati, p.Longi)) {
        // This fires on every move outside the bump zone, while the child is created only once.
        if (OnHitOnBumpZone)
            OnHitOnBumpZone(this);
        bumped_ = true;
        if (child_ == nullptr)
            CreateChild();
    }
    const bool overrun = !overrunZone_.Contains(p.Lati, p.Longi);
    // OnOverrun reports only changes, not every move.
    if (overrun != overrunState_) {
        if (OnOverrun)
            OnOverrun(overrun);
        overrunState_ = overrun;
    }
    if (drawn_ || bumped_)
        Reposition();
}

void TSheet::BuildFrameStack() {
    if (drawn_ || pending_)
        return;
    mosaic_.SetSize(Width(), Height());
    if (!bounds_)
        throw ENoCoordsSet("the Coords of this sheet haven't been set");
    const TSheetBounds& b = *bounds_;
    const int32_t s = frameScale_;
    frameStack_.clear();
    // Rows run from one below the southern edge's row up to the northern one. Columns are pushed
    // east to west, and DrawStep pops from the back, so drawing starts at the northern row's
    // western frame.
    const int32_t firstRow = FrameLatIndex(s, b.South) - 1;
    const int32_t lastRow = FrameLatIndex(s, b.North);
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const int32_t east = FrameLongIndex(s, row, b.East);
        const int32_t west = FrameLongIndex(s, row, b.West);
        for (int32_t col = east; col >= west; --col)
            frameStack_.emplace_back(row, col);
    }
    if (!frameStack_.empty())
        Replot();
}

void TSheet::DrawFrame(int32_t latIndex, int32_t longIndex) {
    const int32_t s = frameScale_;
    const double phi = FrameLatitude(s, latIndex);
    const double lambda = FrameLongitude(s, longIndex, latIndex);
    TBitmap frame;
    // Without a cached frame, the server's background image fills the square.
    TBitmap* source = &frameServer_->BackGroundImage();
    if (TFrameCacheEntry* entry = frameServer_->FetchFrame(sheetNumber_, s, latIndex, longIndex)) {
        try {
            const std::string& data = *entry->FrameData;
            // lastFrameIsRLE is read right after FetchFrame, so it describes this frame.
            if (frameServer_->lastFrameIsRLE) {
                std::istringstream in(data);
                std::ostringstream decoded;
                int32_t sum = 0;
                RleCode(decoded, in, static_cast<int32_t>(data.size()), true, sum);
                const std::string bytes = decoded.str();
                frame.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            } else {
                frame.LoadFromBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
            }
        } catch (const Exception& e) {
            // Any decoding error is rethrown with the scale and indices of the frame.
            throw ESheetFrameError(Format("Map frame %d/%d/%d cannot be drawn: %s", s, latIndex,
                                          longIndex, e.Message()));
        }
        source = &frame;
    }
    const TSheetBounds& b = *bounds_;
    int x = 0, y = 0;
    // The frame's top-left pixel comes from its latitude down from North and its longitude across
    // from West.
    if (!RoundPixel((b.North - phi) * (b.Bottom - b.Top) / (b.North - b.South), y) ||
        !RoundPixel((lambda - b.West) * (b.Right - b.Left) / (b.East - b.West), x))
        return;
    TCanvas& c = *mosaic_.Canvas();
    c.CopyMode = cmSrcCopy;
    c.CopyRect(Bounds(x, y, FrameSize, FrameSize), *source->Canvas(),
               Rect(0, 0, FrameSize, FrameSize));
}

void TSheet::Complete() {
    shown_ = true;
    if (OnSheetCompletedEvent)
        OnSheetCompletedEvent(this);
    SetVisible(true);
}

void TSheet::HandOverAndDestroy() {
    if (OnDestroySheetEvent)
        OnDestroySheetEvent(child_);
    Owner()->FreeComponent(this);
}

void TSheet::DrawStep() {
    if (child_ != nullptr) {
        // The first sheet finishes itself at once so that it stays on show while its child builds.
        if (parentSheet_ == nullptr && !shown_) {
            pending_ = false;
            drawn_ = true;
            if (bounds_ && visibleZone_.Contains(center_.Lati, center_.Longi))
                Reposition();
            Complete();
        }
        child_->DrawStep();
        // A middle sheet only marks itself shown; the first sheet hands the chain over and frees
        // itself, so nothing may touch this object after HandOverAndDestroy.
        if (child_ != nullptr && child_->Shown()) {
            if (parentSheet_ != nullptr) {
                shown_ = true;
                return;
            }
            HandOverAndDestroy();
            return;
        }
        if (child_ != nullptr && parentSheet_ == nullptr && off_) {
            HandOverAndDestroy();
            return;
        }
    }
    // A bumped or retired sheet draws nothing more of its own; its child replaces it.
    if (bumped_ || off_ || shown_)
        return;
    if (drawn_) {
        Reposition();
        Complete();
        return;
    }
    if (pending_) {
        // Without a handler the sheet counts as drawn at once; pending ends only when drawn_ is
        // true after the call.
        if (OnSheetToBeDrawnEvent)
            OnSheetToBeDrawnEvent(this, drawn_, false);
        else
            drawn_ = true;
        if (drawn_)
            pending_ = false;
        return;
    }
    if (frameStack_.empty()) {
        // Every frame is in: the mosaic goes to the picture and the handler is told the image is
        // new.
        pending_ = true;
        TCanvas& c = *Picture()->Canvas();
        c.CopyMode = cmSrcCopy;
        c.Draw(0, 0, mosaic_);
        if (OnSheetToBeDrawnEvent)
            OnSheetToBeDrawnEvent(this, drawn_, true);
        return;
    }
    const auto [row, col] = frameStack_.back();
    frameStack_.pop_back();
    if (frameServer_ == nullptr)
        throw EFrameserverNotSet("The frameServer isn't assigned");
    DrawFrame(row, col);
}

void TSheet::Reposition() {
    if (!needsPlacement_ || Name().empty() || !bounds_)
        return;
    const TSheetBounds& b = *bounds_;
    // Centring offsets of the sheet over the view; with a sheet Margin larger on each side both
    // are -Margin.
    const int dx0 = ((view_.Right - view_.Left) - Width()) / 2;
    const int dy0 = ((view_.Bottom - view_.Top) - Height()) / 2;
    const float lonDiff = static_cast<float>(center_.Longi - (b.West + b.East) / 2);
    const float latDiff = static_cast<float>(center_.Lati - (b.North + b.South) / 2);
    const double xOff = (b.Right - b.Left) * static_cast<double>(lonDiff) / (b.East - b.West);
    const double yOff = (b.Bottom - b.Top) * static_cast<double>(latDiff) / (b.North - b.South);
    // Offsets too large for the screen, or NaN, leave the sheet where it is.
    if (!(std::fabs(dx0 + xOff) <= MaxOffset) || !(std::fabs(dy0 + yOff) <= MaxOffset))
        return;
    int x = 0, y = 0;
    if (!RoundPixel(xOff, x) || !RoundPixel(yOff, y))
        return;
    // A centre east of the sheet's middle shifts the sheet left; a centre north of it shifts the
    // sheet down.
    SetBounds(dx0 - x, dy0 + y, Width(), Height());
}

void TSheet::Replot() {
    // A pending sheet waits for its handler instead of starting over.
    if (pending_)
        return;
    drawn_ = false;
    shown_ = false;
    DrawStep();
}

void TSheet::ReplotChain() {
    if (child_ != nullptr)
        child_->ReplotChain();
    if (drawn_)
        Replot();
}

void TSheet::StartReplacement() {
    // Only the last sheet is replaced; bumped_ stops its own drawing while its child builds.
    TSheet* last = this;
    while (last->child_ != nullptr)
        last = last->child_;
    last->bumped_ = true;
    last->CreateChild();
}

void TSheet::CreateChild() {
    if (Owner() == nullptr)
        throw ENoCoordsSet("A sheet without owner cannot be replaced");
    auto* child = TComponent::CreateOwned<TSheet>(Owner());
    child->SetParent(Parent());
    // The child's name carries the next number, so "S3" is followed by "S4".
    child->SetName("S" + std::to_string(NameNumber(Name()) + 1));
    child->SetVisible(false);
    child->OnOverrun = OnOverrun;
    child->OnNotVisible = OnNotVisible;
    child->OnHitOnBumpZone = OnHitOnBumpZone;
    child->OnSheetCompletedEvent = OnSheetCompletedEvent;
    child->OnSheetToBeDrawnEvent = OnSheetToBeDrawnEvent;
    child->OnSheetMouseMove = OnSheetMouseMove;
    child->OnSheetMouseDown = OnSheetMouseDown;
    child->OnDestroySheetEvent = OnDestroySheetEvent;
    child->mapVectorLayer = mapVectorLayer;
    // The links are set before PlaceAt and BuildFrameStack, which need the frame server, the scale
    // and the bounds set just above.
    child->parentSheet_ = this;
    child_ = child;
    child->SetCursor(crCross);
    child->SetMapscale(mapScale_);
    child->SetFrameServer(frameServer_);
    child->PlaceAt(center_);
    child->SetEnabled(true);
    child->BuildFrameStack();
}

bool TSheet::GetBounds(TSheetBounds& b) const {
    if (!bounds_)
        return false;
    b = *bounds_;
    return true;
}

TGeoPoint TSheet::PixelToGeo(int x, int y) const {
    TGeoPoint p;
    if (!bounds_)
        return p;
    const TSheetBounds& b = *bounds_;
    // The position is interpolated between the sheet's edges; without bounds a default point comes
    // back.
    p.Lati = b.North - (b.North - b.South) * y / (b.Bottom - b.Top);
    p.Longi = b.West + (b.East - b.West) * x / (b.Right - b.Left);
    return p;
}

bool TSheet::GeoToPixel(double lon, double lat, TPoint& pixel) const {
    if (!bounds_)
        return false;
    const TSheetBounds& b = *bounds_;
    const int w = b.Right - b.Left, h = b.Bottom - b.Top;
    const double x = (lon - b.West) * w / (b.East - b.West);
    const double y = (lat - b.North) * h / (b.South - b.North);
    // Points off the sheet, or NaN, give false.
    if (!(x >= 0 && x <= w && y >= 0 && y <= h))
        return false;
    return RoundPixel(x, pixel.X) && RoundPixel(y, pixel.Y);
}

void TSheet::CopyViewTo(TBitmap& bitmap) {
    const int w = view_.Right - view_.Left, h = view_.Bottom - view_.Top;
    bitmap.SetSize(w, h);
    TCanvas& c = *bitmap.Canvas();
    c.CopyMode = cmSrcCopy;
    // The source rectangle is offset by the sheet's negative position, so the copy is the part of
    // the sheet under the panel.
    c.CopyRect(Rect(0, 0, w, h), *Picture()->Canvas(),
               Rect(-Left(), -Top(), w - Left(), h - Top()));
}

void TSheet::MouseMove(TShiftState shift, int x, int y) {
    TImage::MouseMove(shift, x, y);
    if (OnSheetMouseMove)
        OnSheetMouseMove(this, shift, PixelToGeo(x, y));
}

void TSheet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TImage::MouseDown(button, shift, x, y);
    if (OnSheetMouseDown)
        OnSheetMouseDown(this, button, shift, PixelToGeo(x, y));
}
