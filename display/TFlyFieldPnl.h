#pragma once

#include "display/TGeoPoint.h"
#include "platform/gui/TPanel.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;
class TCoordConvert;
class TImage;

class EFlyFldError : public Exception {
    using Exception::Exception;
};

// A point of a field boundary; a point whose pen code is above 1 is joined to
// the one before it.
struct TBoundaryPoint {
    int32_t PenCode = 0;
    TGeoPoint Position;
};

// A point of the flown track; PenDown joins the next point to this one.
struct TTrackPoint {
    TGeoPoint Position;
    bool PenDown = false;
};

// The box the field view maps onto its pixels. It starts empty (every
// maximum below its minimum), so that no point lies inside.
struct TFieldBounds {
    double MaxLati = -90;
    double MinLongi = 200;
    double MinLati = 90;
    double MaxLongi = -200;
};

// The field view (instrument kind 4, panel 23): a black panel that shows the
// boundary of a field being marked from the air, with the GPS and marking
// state and the marked area. While HelpState is -1 a resize draws a help text
// in place of the boundary; the next Redraw clears it.
// The boundary is drawn on a monochrome overlay that is combined with the
// image by XOR. Main thread only.
class TFlyFieldPnl : public TPanel {
public:
    explicit TFlyFieldPnl(TComponent* owner);
    ~TFlyFieldPnl() override;

    TGeoPoint CurrentPosition;
    TFieldBounds FieldBounds;
    std::vector<TBoundaryPoint> BoundaryPoints;
    std::vector<TTrackPoint> TrackPoints;
    // -1: the help text stands in for the boundary.
    int32_t HelpState = -1;
    bool Marking = false;
    TCoordConvert* Converter = nullptr; // not owned; formats the marked area
    int32_t CustomerID = 0;
    bool ReceiverNotSending = false;
    double MarkedArea = 0; // square metres

    uint8_t GPSStatus() const { return GPSStatusValue; }
    // Redraws when the status changes while the panel is visible.
    void SetGPSStatus(uint8_t status);

    // Handlers that reach the panel and its image alike.
    const TMouseEvent& onMouseDown() const { return OnMouseDown; }
    void SetOnMouseDown(TMouseEvent handler);
    const TMouseMoveEvent& onMouseMove() const { return OnMouseMove; }
    void SetOnMouseMove(TMouseMoveEvent handler);

    // Draws the image: status texts, marked area and the overlay.
    void Redraw();
    // Remakes the image and overlay at the panel's size.
    void RebuildImages();
    // The pixel of CurrentPosition in FieldBounds; (0, 0) outside them.
    TPoint PositionToPixel() const;
    void PlotPoint(bool join);
    void DrawBoundary();

    TImage* Image() const { return ImageControl; }
    TBitmap& Overlay() const { return *OverlayBitmap; }

protected:
    void Resize() override;

private:
    void DrawHelpText();

    TImage* ImageControl = nullptr;
    std::unique_ptr<TBitmap> OverlayBitmap;
    uint8_t GPSStatusValue = 1;
};
