#pragma once

#include "display/MeasurementUnits.h"
#include "display/TBagRecord.h"
#include "display/TDirectionVector.h"
#include "display/TGeoPoint.h"
#include "display/TNearBagRecord.h"
#include "platform/gui/TPanel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TCanvas;
class TCoordConvert;
class TImage;

// The pilot's guidance display towards one target: a bag to deploy or
// retrieve, or a nav point. Heading-up: the aircraft sits at the image centre
// and straight up is the direction in use (GPS track, compass heading or the
// last one, see SelectHeadingVector). The target shows as a line from the
// centre and six nested markers drawn at six zoom scales (12 m to 2916 m per
// panel height), the bags near the target as icons; texts give distance,
// speed, deploy state, direction source and GPS state.
//
// The panel holds one monochrome image of its own size, white on black, that
// Update redraws completely from a prebuilt background. The antenna offset
// (right, forward, up in metres) comes from record 1 of
// "c:\kestrix\aoffset.dat" when that file has one. Main thread only.
class TPointNavPanel : public TPanel {
public:
    static constexpr const char* AntennaOffsetFile = "c:\\kestrix\\aoffset.dat";
    // BagDistance while no distance to a target is known.
    static constexpr float NoBagDistance = 100000.0f;
    // Screen coordinates beyond this are not drawn (or lines are shortened).
    static constexpr double MaxScreenOffset = 2000.0;

    explicit TPointNavPanel(TComponent* owner);
    ~TPointNavPanel() override;

    // --- set by the cockpit and the instrument manager
    bool isDeploying = false;           // show "DEPLOYED"
    bool InDeployMode = false;          // "DEPLOYING", else "RETRIEVING"
    bool isRetrieving = false;          // show "RETRIEVED"
    TCoordConvert* Converter = nullptr; // the instruments' coordinate state
    float Speed = 0;                    // ground speed, m/s
    int32_t BagId = 0;
    int32_t LineId = 0;
    std::string pointName;
    bool LocationIsFrozen = false;         // kept for the cockpit; the drawing ignores it
    bool NamedPoint = false;               // the label is pointName (a nav point), not line and bag
    float MinDistanceAwayFixDirection = 0; // metres
    float MinSpeedFixDirection = 0;        // m/s
    float MinSpeedUseCompass = 0;          // m/s
    bool CompassWorking = false;
    bool ShowCompassText = false;
    TLengthUnits LengthUnits = lu_meter;
    TSpeedUnits SpeedUnits = spdu_Knots;
    bool ReceiverNotSending = false;
    // The receiver link's fix quality; 0 = no usable fix.
    uint8_t GPSStatus = 0;
    TDirectionVector TrackVector;
    TDirectionVector HeadingVector;
    // The cockpit's bag list and the bag module's non-standard bags (their
    // positions); not owned, may be null.
    const std::vector<TBagRecord>* BagList = nullptr;
    const std::vector<TGeoPoint>* NSBagList = nullptr;

    bool bagLocationIsSet() const { return BagLocationSet; }
    // Clearing it forgets the distance until the next position.
    void SetbagLocationIsSet(bool value);
    float BagRadius() const { return BagRadiusValue; }
    void SetBagRadius(float value);
    // Icons are copied. The tree icons (unplaced and placed bags) go together;
    // the nav-point icon marks the non-standard bags.
    void SetTreeIcons(const TBitmap& tree, const TBitmap& pickedTree);
    void SetNavPointIcon(const TBitmap& navPoint);

    // --- outputs of the last position
    bool DirectionFrozen = false;      // the direction was not updated
    bool UsingCompassHeading = false;  // the direction is the compass heading
    float BagDistance = NoBagDistance; // metres from the offset position to the target
    bool GuidanceShown = false;        // guidance was drawn by the last Update

    // --- operations
    // Moves the aircraft (every instrument tick, visible or not).
    void SetCurrentPosition(const TGeoPoint& position);
    // A new target; nothing when it is the stored one.
    void SetTargetPosition(double lati, double longi);
    // Takes the target and rebuilds the near-bag lists around it.
    void SetTargetOrigin(const TGeoPoint& point);
    // Redraws the whole image (it does not repaint the control).
    void Update() override;

    // The texts of a distance (metres) and a speed (m/s) in display units.
    static std::string DistanceText(float metres, TLengthUnits units);
    static std::string SpeedText(float metresPerSecond, TSpeedUnits units);

    // --- state, readable for the cockpit and the tests
    TImage* Image() const { return ImageControl; }
    TBitmap& Picture() const;
    const TGeoPoint& AircraftPosition() const { return Aircraft; }
    const TGeoPoint& OffsetPosition() const { return Offset; }
    const TGeoPoint& TargetPoint() const { return Target; }
    const TDirectionVector& Direction() const { return DirectionInUse; }
    const std::array<float, 3>& AntennaOffset() const { return Antenna; }
    const std::vector<TNearBagRecord>& NearBags() const { return NearBagList; }
    const std::vector<TNearBagRecord>& NearNSBags() const { return NearNSBagList; }
    double MetersPerDegreeLat() const { return DegreeLat; }
    double MetersPerDegreeLon() const { return DegreeLon; }

protected:
    void Resize() override;
    // The target line, markers and bags; overridden by the track panel.
    virtual void DrawGuidance();
    // The texts over the guidance; overridden by the track panel.
    virtual void DrawTexts();

    // Chooses the direction in use from speed, compass and target distance.
    void SelectHeadingVector();
    void ComputeOffsetPosition();
    // Draws the bags around the target; (e, n) is the target's offset from
    // the aircraft in units of the bag radius.
    void DrawBags(double e, double n);
    // A text over the guidance, top left at (x, y), in the canvas's font as it
    // is now. DrawTexts puts its texts; Update draws them once it is done.
    void PutText(int x, int y, const std::string& text);
    TCanvas& ImageCanvas() const;

    // Track mode (the track panel's; the label is not drawn while it is on).
    bool TrackLoaded = false;
    // Metres per panel height of the six markers, index 1 to 6.
    std::array<float, 7> RingRadius{};
    double DegreeLat = 0;
    double DegreeLon = 0;
    TGeoPoint Aircraft;
    TGeoPoint Offset;
    TGeoPoint Target;
    TDirectionVector DirectionInUse;
    int CentreX = 0;
    int CentreY = 0;
    float BagScale = 0;

private:
    void Init();
    void BuildBackground();
    void BuildImage();
    void LoadAntennaOffset();
    void DrawMarker(double a, double b, int halfSize, bool cross);
    void DrawTargetLine(double a, double b);
    void DrawIcons(const std::vector<TNearBagRecord>& bags, double e, double n, bool navPointIcon);
    void TextAtBottomRight(const std::string& text);
    void CentredText(int y, const std::string& text);
    void RebuildNearBags();
    void DrawPutTexts();

    struct TPutText {
        int X;
        int Y;
        std::string Text;
        int FontSize;
    };
    // Pixels round each text where lines and icons give way to the background.
    static constexpr int TextClearance = 3;

    bool BagLocationSet = false;
    float BagRadiusValue = 0;
    double TargetLati = 0;
    double TargetLongi = 0;
    std::array<float, 3> Antenna{};
    std::unique_ptr<TBitmap> Background;
    int BackgroundX = 0;
    int BackgroundY = 0;
    TImage* ImageControl = nullptr;
    std::unique_ptr<TBitmap> TreeIcon;
    std::unique_ptr<TBitmap> PickedTreeIcon;
    std::unique_ptr<TBitmap> NavPointIcon;
    int TreeHalfWidth = 0;
    int TreeHalfHeight = 0;
    int NavHalfWidth = 0;
    int NavHalfHeight = 0;
    std::vector<TNearBagRecord> NearBagList;
    std::vector<TNearBagRecord> NearNSBagList;
    std::vector<TPutText> PutTexts;
};
