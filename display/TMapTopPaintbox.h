#pragma once

#include "display/FrameGrid.h"
#include "display/MapEvents.h"
#include "display/TDirectionVector.h"
#include "display/TGeoPoint.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TPaintBox.h"

#include <cstdint>
#include <memory>
#include <string>

// The transparent layer over a map panel's sheets: it draws the aircraft
// cursor, the lines to the target and to a second point, the centre icon,
// the scale number and a data line, in inverting modes so that it needs no
// copy of the sheet below; and it turns mouse positions into geographic
// positions. Each layer keeps its own view geometry, so several map panels
// may exist side by side. Main thread only.
class TMapTopPaintbox : public TPaintBox {
public:
    explicit TMapTopPaintbox(TComponent* owner);

    int32_t CursorSize = 0;
    bool CenterCursorEnabled = true;
    bool CenterIconEnabled = false;
    std::string DataLine;
    TMapMouseMoveEvent OnMapMouseMove;
    TMapMouseEvent OnMapMouseDown;
    TMapMouseEvent OnMapMouseUp;

    TMapScales Scale() const { return scale_; }
    void SetScale(TMapScales value);
    bool IndicatingDrawing() const { return indicatingDrawing_; }
    void SetIndicatingDrawing(bool value) { indicatingDrawing_ = value; }
    // The layer keeps its own copy; nullptr removes the icon.
    void SetCenterIcon(const TBitmap* icon);
    const TBitmap* CenterIcon() const { return centerIcon_.get(); }

    void SetBounds(int left, int top, int width, int height) override;
    void SetCenter(const TGeoPoint& center);
    void SetTargetPoint(double lat, double lon);
    // Drawn on the next paint only.
    void SetSecondPoint(double lat, double lon);
    void SetDirectionVector(const TDirectionVector& v);

    const TSheetBounds& LayerView() const { return view_; }
    double PixelsPerDegreeLat() const { return perDegreeLat_; }
    double PixelsPerDegreeLon() const { return perDegreeLon_; }
    const TGeoPoint& MousePosition() const { return mousePos_; }

    void Paint() override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    TGeoPoint PixelToGeo(int x, int y) const;
    void DrawLineTowards(TCanvas& c, TPoint from, double fromLat, double fromLon, double toLat,
                         double toLon, int penWidth);

    bool blink_ = false;
    double dx_ = 0;
    double dy_ = 1;
    bool targetLine_ = false;
    double targetLat_ = 0;
    double targetLon_ = 0;
    TGeoPoint center_;
    TGeoPoint mousePos_;
    bool secondLine_ = false;
    double secondLat_ = 0;
    double secondLon_ = 0;
    TMapScales scale_ = 5;
    int32_t frameScale_ = 32;
    bool indicatingDrawing_ = false;
    std::unique_ptr<TBitmap> centerIcon_;

    TSheetBounds view_;
    int32_t pixelFactor_ = 0;
    double perDegreeLat_ = 0;
    double perDegreeLon_ = 0;
    TPoint lastMouse_;
    // The cursor's bar is drawn in the pen width the previous paint ended with.
    int lastPenWidth_ = 1;
};
