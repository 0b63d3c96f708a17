#include "display/TPointNavPanel.h"

#include "core/TCoordConvert.h"
#include "display/RecordCompare.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TImage.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Degrees of latitude to metres until a target gives the real figure: a
// nautical mile of 6000 feet per minute.
constexpr double DefaultMetersPerDegree = 0.3048 * 60 * 6000;

TTimedPosition ToTimed(const TGeoPoint& p) {
    return {p.Lati, p.Longi, p.Alti, p.Time};
}

// The offset file's first record, or false when it has none that is usable.
bool ReadAntennaOffset(std::array<float, 3>& offset) {
    constexpr int RecordSize = 12;
    TFileStream file(TPointNavPanel::AntennaOffsetFile, fmOpenRead | fmShareDenyNone);
    unsigned char record[RecordSize];
    if (file.Read(record, RecordSize) != RecordSize)
        return false;
    std::array<float, 3> values;
    std::memcpy(values.data(), record, RecordSize);
    // A damaged record must not throw the guidance off the screen.
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    offset = values;
    return true;
}

} // namespace

TPointNavPanel::TPointNavPanel(TComponent* owner) : TPanel(owner) {
    Init();
    SetBounds(Left(), Top(), 320, 240);
    LoadAntennaOffset();
    BagLocationSet = false;
    DirectionFrozen = false;
}

TPointNavPanel::~TPointNavPanel() = default;

void TPointNavPanel::Init() {
    RingRadius[1] = 12.0f;
    for (size_t i = 2; i < RingRadius.size(); ++i)
        RingRadius[i] = 3 * RingRadius[i - 1];
    ReceiverNotSending = false;
    LengthUnits = lu_meter;
    SpeedUnits = spdu_Knots;
    DegreeLat = DegreeLon = DefaultMetersPerDegree;
    DirectionInUse = TrackVector = HeadingVector = TDirectionVector{0, 1, 0};
    BagDistance = NoBagDistance;
    isDeploying = isRetrieving = false;
}

void TPointNavPanel::Resize() {
    TPanel::Resize();
    BuildBackground();
    BuildImage();
    if (BagRadiusValue > 0)
        BagScale = 1 / BagRadiusValue;
}

// The fixed marks: a tick at the top centre and one at each side.
void TPointNavPanel::BuildBackground() {
    const int w = Width();
    const int h = Height();
    Background = std::make_unique<TBitmap>(w, h, pf1bit);
    TCanvas& c = *Background->Canvas();
    c.Brush.Color = clBlack;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, w, h));
    c.Pen.Color = clWhite;
    c.Pen.Width = 3;
    c.MoveTo(w / 2, 26);
    c.LineTo(w / 2, 29);
    c.MoveTo(w - 20, h / 2);
    c.LineTo(w, h / 2);
    c.MoveTo(0, h / 2);
    c.LineTo(20, h / 2);
    BackgroundX = (w - Background->Width()) / 2;
    BackgroundY = (h - Background->Height()) / 2;
}

void TPointNavPanel::BuildImage() {
    const int w = Width();
    const int h = Height();
    if (ImageControl == nullptr) {
        ImageControl = CreateOwned<TImage>(this);
        ImageControl->SetParent(this);
    }
    ImageControl->SetBounds(0, 0, w, h);
    TBitmap& picture = *ImageControl->Picture();
    picture.SetPixelFormat(pf1bit);
    picture.SetSize(w, h);
    TCanvas& c = *picture.Canvas();
    c.Brush.Color = clBlack;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, w, h));
    c.Font.SetName("MS Sans Serif");
    c.Font.SetSize(w > 499 ? 18 : 12);
    c.CopyMode = cmSrcCopy;
    c.Draw(BackgroundX, BackgroundY, *Background);
    const TRect clip = c.ClipRect();
    CentreX = clip.Left + clip.Width() / 2;
    CentreY = clip.Top + clip.Height() / 2;
}

TBitmap& TPointNavPanel::Picture() const {
    return *ImageControl->Picture();
}

TCanvas& TPointNavPanel::ImageCanvas() const {
    return *ImageControl->Picture()->Canvas();
}

void TPointNavPanel::LoadAntennaOffset() {
    Antenna = {0, 0, 0};
    try {
        ForceDirectories("c:\\Kestrix");
    } catch (...) {
        // Without a C: drive there is no offset file either.
    }
    try {
        if (FileExists(AntennaOffsetFile))
            ReadAntennaOffset(Antenna);
    } catch (...) {
        // A missing or unreadable file leaves the antenna at the receiver's place.
    }
}

void TPointNavPanel::SetbagLocationIsSet(bool value) {
    BagLocationSet = value;
    if (!value)
        BagDistance = NoBagDistance;
}

void TPointNavPanel::SetBagRadius(float value) {
    BagRadiusValue = value;
    if (value > 0)
        BagScale = 1 / value;
}

void TPointNavPanel::SetTreeIcons(const TBitmap& tree, const TBitmap& pickedTree) {
    TreeIcon = std::make_unique<TBitmap>();
    TreeIcon->Assign(tree);
    PickedTreeIcon = std::make_unique<TBitmap>();
    PickedTreeIcon->Assign(pickedTree);
    TreeHalfWidth = tree.Width() / 2;
    TreeHalfHeight = tree.Height() / 2;
}

void TPointNavPanel::SetNavPointIcon(const TBitmap& navPoint) {
    NavPointIcon = std::make_unique<TBitmap>();
    NavPointIcon->Assign(navPoint);
    NavHalfWidth = navPoint.Width() / 2;
    NavHalfHeight = navPoint.Height() / 2;
}

// Compass heading while slow (and, below the compass speed, near the
// target); GPS track while moving; without a compass the last direction
// stays ("frozen") while slow or near the target.
void TPointNavPanel::SelectHeadingVector() {
    DirectionFrozen = false;
    UsingCompassHeading = false;
    if (CompassWorking) {
        if (Speed < MinSpeedUseCompass && BagDistance < MinDistanceAwayFixDirection) {
            UsingCompassHeading = true;
            DirectionInUse = HeadingVector;
        } else if (Speed < MinSpeedFixDirection) {
            UsingCompassHeading = true;
            DirectionInUse = HeadingVector;
        } else {
            DirectionInUse = TrackVector;
        }
    } else if (std::fabs(Speed) > MinSpeedFixDirection &&
               BagDistance > MinDistanceAwayFixDirection) {
        DirectionInUse = TrackVector;
    } else {
        DirectionFrozen = true;
    }
}

// The antenna is the receiver's position; the guidance is for the point the
// offset (right, forward, up) names, turned with the direction of travel.
void TPointNavPanel::ComputeOffsetPosition() {
    SelectHeadingVector();
    const double r = Antenna[0];
    const double f = Antenna[1];
    const double u = Antenna[2];
    const double x = DirectionInUse.X;
    const double y = DirectionInUse.Y;
    const double eastDeg = (r * y + f * x) / DegreeLon;
    const double northDeg = (-r * x + f * y) / DegreeLat;
    Offset = {Aircraft.Lati + northDeg, Aircraft.Longi + eastDeg, Aircraft.Alti + u, Aircraft.Time};
}

void TPointNavPanel::SetCurrentPosition(const TGeoPoint& position) {
    Aircraft = position;
    ComputeOffsetPosition();
    BagDistance =
        static_cast<float>(TCoordConvert::DistanceBetween(ToTimed(Offset), ToTimed(Target)));
}

void TPointNavPanel::SetTargetPosition(double lati, double longi) {
    if (lati == TargetLati && longi == TargetLongi)
        return;
    TargetLati = lati;
    TargetLongi = longi;
    SetTargetOrigin({lati, longi, 0, 0});
}

void TPointNavPanel::SetTargetOrigin(const TGeoPoint& point) {
    Target = point;
    try {
        if (Converter == nullptr)
            throw Exception("no coordinate state");
        DegreeLat = Converter->UpdateMetersPerDegree();
        DegreeLon = DegreeLat * Converter->LongitudeScaleRatio(ToTimed(Aircraft));
        if (BagRadiusValue != 0)
            RebuildNearBags();
    } catch (...) {
        NearBagList.clear();
        NearNSBagList.clear();
    }
}

// The bags within BagRadius of the target, with their offsets from it in
// units of BagRadius, nearest first. A list whose source is missing or empty
// becomes empty, so that no bag of an earlier area is drawn round a new target.
void TPointNavPanel::RebuildNearBags() {
    auto nearRecord = [this](double lati, double longi, float& distance) {
        distance = static_cast<float>(
            TCoordConvert::DistanceBetween({lati, longi, 0, 0}, ToTimed(Target)));
        return distance <= BagRadiusValue;
    };
    auto sorted = [](std::vector<TNearBagRecord>& list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const TNearBagRecord& a, const TNearBagRecord& b) {
                             return CompareNearBagRecords(a, b) < 0;
                         });
    };
    std::vector<TNearBagRecord> bags;
    if (BagList != nullptr)
        for (const TBagRecord& bag : *BagList) {
            TNearBagRecord r;
            if (!nearRecord(bag.Lati, bag.Longi, r.Distance))
                continue;
            r.LineID = bag.LineID;
            r.PointID = bag.PointID;
            r.IsPlaced = bag.IsPlaced;
            r.East = DegreeLon * BagScale * (bag.Longi - Target.Longi);
            r.North = DegreeLat * BagScale * (bag.Lati - Target.Lati);
            bags.push_back(r);
        }
    std::vector<TNearBagRecord> nsBags;
    if (NSBagList != nullptr)
        for (const TGeoPoint& bag : *NSBagList) {
            TNearBagRecord r;
            if (!nearRecord(bag.Lati, bag.Longi, r.Distance))
                continue;
            r.LineID = 1;
            r.PointID = static_cast<int32_t>(nsBags.size());
            r.East = DegreeLon * BagScale * (bag.Longi - Target.Longi);
            r.North = DegreeLat * BagScale * (bag.Lati - Target.Lati);
            nsBags.push_back(r);
        }
    sorted(bags);
    sorted(nsBags);
    NearBagList = std::move(bags);
    NearNSBagList = std::move(nsBags);
}
