#pragma once

#include "display/FrameGrid.h"
#include "display/MapEvents.h"
#include "display/TGeoPoint.h"
#include "platform/gui/TImage.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class Tframeserver;
class TMapTopPaintbox;

class ENoCoordsSet : public Exception {
    using Exception::Exception;
};
class EFrameserverNotSet : public Exception {
    using Exception::Exception;
};
class ESheetFrameError : public Exception {
    using Exception::Exception;
};

// A geographic rectangle (only the edges matter).
struct TGeoZone {
    double West = 0;
    double East = 0;
    double North = 0;
    double South = 0;
    // All edges inclusive.
    bool Contains(double lat, double lon) const {
        return South <= lat && lat <= North && West <= lon && lon <= East;
    }
};

// A raster mosaic of map frames somewhat larger than its map panel (256
// pixels more on every side), drawn frame by frame in small steps so that
// drawing never holds up the cockpit. When the view centre moves far enough
// (or the scale or size changes) a replacement (Child) is drawn invisibly
// behind it and takes its place once complete: the root sheet then hands over
// through OnDestroySheetEvent and destroys itself. A sheet shows nothing until
// its frames are complete and its owner has drawn the overlays (delivery).
// Sheets must be created with an owner (the map panel); the frame server must
// outlive them (the panel makes it before its first sheet). Main thread only.
class TSheet : public TImage {
public:
    static constexpr int Margin = 256;
    static constexpr int MaxOffset = 30000;

    explicit TSheet(TComponent* owner);
    ~TSheet() override;

    TSheetOverrunEvent OnOverrun;
    TNotifyEvent OnNotVisible;
    TNotifyEvent OnHitOnBumpZone;
    TMapMouseMoveEvent OnSheetMouseMove;
    TMapMouseEvent OnSheetMouseDown;
    double originLati = 0; // kept, not used
    double originLongi = 0;
    TNotifyEvent OnSheetCompletedEvent;
    TDrawSheetEvent OnSheetToBeDrawnEvent;
    bool UsingMouse() const { return usingMouse_; }
    void SetUsingMouse(bool value);
    TMapTopPaintbox* mapVectorLayer = nullptr; // handed on to replacements
    TDestroySheetEvent OnDestroySheetEvent;

    TMapScales mapscale() const { return mapScale_; }
    // Sets the scale of this sheet and every replacement after it.
    void SetMapscale(TMapScales value);
    void SetEnabled(bool enabled) override;
    // Only the first call counts; takes a sheet number from the server.
    void SetFrameServer(Tframeserver* server);

    void PlaceAt(const TGeoPoint& center);
    void MoveTo(const TGeoPoint& p);
    void BuildFrameStack();
    void DrawStep();
    void DrawFrame(int32_t latIndex, int32_t longIndex);
    void Reposition();
    void Replot();
    void ReplotChain();
    void StartReplacement();
    void CreateChild();

    bool GetBounds(TSheetBounds& b) const;
    TGeoPoint PixelToGeo(int x, int y) const;
    bool GeoToPixel(double lon, double lat, TPoint& pixel) const;
    void CopyViewTo(TBitmap& bitmap);

    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

    // State, for the panel that drives the chain.
    bool Drawn() const { return drawn_; }
    bool Shown() const { return shown_; }
    bool Pending() const { return pending_; }
    bool Off() const { return off_; }
    bool Bumped() const { return bumped_; }
    TSheet* Child() const { return child_; }
    TSheet* ParentSheet() const { return parentSheet_; }
    const TGeoPoint& Center() const { return center_; }
    uint8_t SheetNumber() const { return sheetNumber_; }
    int32_t PixelFactor() const { return pixelFactor_; }
    int32_t FrameScale() const { return frameScale_; }
    size_t FramesLeft() const { return frameStack_.size(); }
    const TSheetBounds& View() const { return view_; }
    const TGeoZone& VisibleZone() const { return visibleZone_; }
    const TGeoZone& BumpZone() const { return bumpZone_; }
    const TGeoZone& OverrunZone() const { return overrunZone_; }
    const TBitmap& Mosaic() const { return mosaic_; }

private:
    void ComputeZones();
    void Complete();
    // Hands over to the child and frees this sheet; nothing may touch it afterwards.
    void HandOverAndDestroy();

    bool off_ = false;
    bool overrunState_ = false;
    int32_t pixelFactor_ = 0;
    TSheetBounds view_;
    TGeoPoint center_;
    std::vector<std::pair<int32_t, int32_t>> frameStack_;
    std::optional<TSheetBounds> bounds_;
    TGeoZone bumpZone_;
    TGeoZone visibleZone_;
    TGeoZone overrunZone_;
    TBitmap mosaic_;
    Tframeserver* frameServer_ = nullptr;
    bool drawn_ = false;
    bool shown_ = false;
    bool pending_ = false;
    int32_t frameScale_ = 0;
    uint8_t sheetNumber_ = 0;
    bool bumped_ = false;
    TSheet* parentSheet_ = nullptr;
    TSheet* child_ = nullptr;
    bool needsPlacement_ = true;
    TMapScales mapScale_ = 0xFF;
    bool usingMouse_ = false;
};
