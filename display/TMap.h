#pragma once

#include "core/TTimeWindow.h"
#include "display/FrameGrid.h"
#include "display/MapEvents.h"
#include "display/TDirectionVector.h"
#include "display/TGeoPoint.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TPanel.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

class TMapTopPaintbox;
class TSheet;
class Tframeserver;

class EMapError : public Exception {
    using Exception::Exception;
};

// The moving-map control: a panel holding the current sheet of map frames
// (with its replacements being drawn behind it) and, on top, the vector layer
// with the aircraft cursor, target lines and data line. It keeps the view
// centre and the scale and draws its sheets in time-boxed steps
// (DrawSheetAction, master-timer slot 3), so drawing never holds up the
// cockpit. Owners plot their overlays on each delivered sheet through
// OnNewSheetDelivered. SetMapFolder must come before the first CenterOn.
// Main thread only.
class TMap : public TPanel {
public:
    // Longest run of drawing steps per DrawSheetAction, in milliseconds.
    static constexpr int64_t DrawSliceMs = 150;
    // Shortest time between repaints caused by direction changes.
    static constexpr int64_t RefreshMs = 500;

    explicit TMap(TComponent* owner);
    ~TMap() override;

    // Opens the frames table of the folder or session alias (once per panel);
    // EFrameTableOpenFail when it cannot be opened.
    void SetMapFolder(const std::string& folderOrAlias);
    void CenterOn(const TGeoPoint& p);
    // One time-boxed run of drawing steps; always releases master-timer slot 3.
    void DrawSheetAction();
    void DrawStep();
    void RedrawSheet();
    void ReplotSheets();
    void Recenter();
    void SetTargetPoint(double lat, double lon);
    void SetLinePoint(double lat, double lon);
    void SetDirectionVector(const TDirectionVector& v);
    void ClearFrameCache();
    // The visible map (and the centre icon when it is on) as a bitmap file.
    void SaveImageToFile(const std::string& fileName);

    // --- properties
    TMapScales scale() const { return scale_; }
    void SetScale(TMapScales value);
    int32_t totalframes() const { return totalFrames_; }
    bool BackMapBaseEnabled() const { return backMapBaseEnabled_; }
    void SetBackMapBaseEnabled(bool value);
    bool drawingASheet() const { return drawingASheet_; }
    void SetDrawingASheet(bool value);
    int32_t CursorSize() const { return cursorSize_; }
    void SetCursorSize(int32_t value);
    bool CenterCursorEnabled() const { return centerCursorEnabled_; }
    void SetCenterCursorEnabled(bool value);
    bool centerIconEnabled() const { return centerIconEnabled_; }
    void SetCenterIconEnabled(bool value);
    const TBitmap* centerIcon() const { return centerIcon_.get(); }
    // Keeps its own copy; nullptr removes the icon.
    void SetCenterIcon(const TBitmap* icon);
    const std::string& MapDataLine() const;
    void SetMapDataLine(const std::string& text);
    void SetMapCursor(int cursor);

    TMapMouseEvent onMapMouseDown;
    TMapMouseEvent OnMapMouseUp;
    TMapMouseMoveEvent OnMapMouseMove;
    TDrawSheetEvent OnNewSheetDelivered;
    TSheetOverrunEvent OnMapOverRun;

    // --- state, for owners and tests
    TSheet* Sheet() const { return sheet_; }
    TMapTopPaintbox* Layer() const { return layer_; }
    Tframeserver* FrameServer() const { return frameServer_; }
    const TGeoPoint& ViewCenter() const { return viewCenter_; }
    bool TargetSet() const { return targetSet_; }
    double TargetLati() const { return targetLat_; }
    double TargetLongi() const { return targetLon_; }
    const TDirectionVector& Direction() const { return direction_; }
    // Steps are wanted and the chain still has something to draw.
    bool DrawingLeft() const;

protected:
    void Resize() override;

private:
    void CreateSheet();
    void SheetCompleted();

    Tframeserver* frameServer_ = nullptr;
    TSheet* sheet_ = nullptr;
    TMapTopPaintbox* layer_ = nullptr;
    TTimeWindow drawWindow_{};
    TGeoPoint viewCenter_;
    double targetLat_ = 0;
    double targetLon_ = 0;
    bool targetSet_ = false;
    double lineLat_ = 0;
    double lineLon_ = 0;
    TDirectionVector direction_{0, 1, 0};
    TTimeWindow refreshWindow_{};
    TMapScales scale_ = 5;
    int32_t totalFrames_ = 0;
    bool backMapBaseEnabled_ = false;
    bool drawingASheet_ = false;
    int32_t cursorSize_ = 0;
    bool centerCursorEnabled_ = true;
    bool centerIconEnabled_ = false;
    std::unique_ptr<TBitmap> centerIcon_;
    bool destroying_ = false;
};
