/*
 * A moving-map panel that draws map frames as a chain of sheets beneath a vector layer covering
 * the whole panel. SetMapFolder creates the frame server; the first CenterOn then calls
 * CreateSheet, which makes the root sheet, and later scale, size or redraw requests have that
 * sheet start a replacement. The root is sheet_, each sheet may hold a Child, and a sheet's
 * destroy event moves sheet_ on to its child. drawingASheet_, which is mirrored to the layer, asks
 * for drawing steps, and DrawSheetAction runs them within a GPS-clock time window until
 * DrawingLeft reports nothing left.
 */
#include "display/TMap.h"

#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/TMapTopPaintbox.h"
#include "display/TSheet.h"
#include "display/Tframeserver.h"
#include "platform/app/TApplication.h"
#include "platform/rtl/TScopeGuard.h"

TMap::TMap(TComponent* owner) : TPanel(owner) {
    SetBevelOuter(bvNone);
    layer_ = TComponent::CreateOwned<TMapTopPaintbox>(this);
    layer_->SetName("paintboxMapFace");
    layer_->SetParent(this);
    layer_->SetBounds(0, 0, Width(), Height());
    layer_->BringToFront();
    layer_->SetVisible(true);
    // The layer covers the panel, so the mouse reaches the map through it;
    // the forwarding picks up whatever handler the owner sets later.
    layer_->OnMapMouseMove = [this](TObject* sender, TShiftState shift, const TGeoPoint& at) {
        if (OnMapMouseMove)
            OnMapMouseMove(sender, shift, at);
    };
    layer_->OnMapMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift,
                                    const TGeoPoint& at) {
        if (onMapMouseDown)
            onMapMouseDown(sender, button, shift, at);
    };
    layer_->OnMapMouseUp = [this](TObject* sender, TMouseButton button, TShiftState shift,
                                  const TGeoPoint& at) {
        if (OnMapMouseUp)
            OnMapMouseUp(sender, button, shift, at);
    };
    layer_->SetScale(scale_);
}

// The sheets go before the frame server they give their frames back to.
TMap::~TMap() {
    // The flag makes Resize, which may run while the children go, return at once. Each sheet's
    // child is read before the sheet is freed, so the loop walks the whole chain from the root.
    destroying_ = true;
    while (sheet_ != nullptr) {
        TSheet* doomed = sheet_;
        sheet_ = doomed->Child();
        FreeComponent(doomed);
    }
}

void TMap::SetMapFolder(const std::string& folderOrAlias) {
    // Only the first call creates a server; it starts with the base map off whatever
    // BackMapBaseEnabled holds.
    if (frameServer_ != nullptr)
        return;
    frameServer_ = TComponent::CreateOwned<Tframeserver>(this, folderOrAlias);
    frameServer_->MapBaseEnabled = false;
}

void TMap::CenterOn(const TGeoPoint& p) {
    viewCenter_ = p;
    if (sheet_ == nullptr)
        CreateSheet();
    sheet_->MoveTo(viewCenter_);
    totalFrames_ = frameServer_ != nullptr ? frameServer_->KeptEntries() : 0;
    layer_->SetCenter(viewCenter_);
    // Drawing is requested only while the root sheet is bumped, off or not yet shown.
    SetDrawingASheet(sheet_->Bumped() || sheet_->Off() || !sheet_->Shown());
}

void TMap::CreateSheet() {
    if (frameServer_ == nullptr)
        throw EMapError("The map has no frames folder");
    auto* sheet = TComponent::CreateOwned<TSheet>(this);
    sheet->SetName("S1");
    sheet->SetVisible(false);
    sheet->OnOverrun = [this](bool isOverRun) {
        if (OnMapOverRun)
            OnMapOverRun(isOverRun);
    };
    sheet->OnNotVisible = [](TObject*) {};
    sheet->OnHitOnBumpZone = [](TObject*) {};
    // These are copies of the layer's forwarding lambdas, so sheet mouse events also reach the
    // map's current handlers.
    sheet->OnSheetCompletedEvent = [this](TObject*) { SheetCompleted(); };
    sheet->OnSheetToBeDrawnEvent = [this](TObject* sender, bool& isDrawn, bool cancelDrawing) {
        if (OnNewSheetDelivered)
            OnNewSheetDelivered(sender, isDrawn, cancelDrawing);
        else
            isDrawn = true;
    };
    sheet->OnSheetMouseMove = layer_->OnMapMouseMove;
    sheet->OnSheetMouseDown = layer_->OnMapMouseDown;
    // When a sheet is destroyed the root becomes its child, which keeps sheet_ on the live head of
    // the chain.
    sheet->OnDestroySheetEvent = [this](TSheet* child) { sheet_ = child; };
    sheet->mapVectorLayer = layer_;
    sheet->SetCursor(crCross);
    sheet->SetParent(this);
    sheet->SetFrameServer(frameServer_);
    sheet->SetMapscale(scale_);
    // sheet_ is set before placing and building the frame stack, so the chain has its root before
    // the new sheet's frames are built.
    sheet_ = sheet;
    sheet->PlaceAt(viewCenter_);
    sheet->SetEnabled(true);
    SetDrawingASheet(true);
    sheet->BuildFrameStack();
}

void TMap::SheetCompleted() {
    if (layer_->Scale() != scale_)
        layer_->SetScale(scale_);
    if (sheet_ != nullptr)
        sheet_->MoveTo(viewCenter_);
    layer_->BringToFront();
    if (OnMapOverRun)
        OnMapOverRun(false);
}

bool TMap::DrawingLeft() const {
    if (!drawingASheet_ || sheet_ == nullptr)
        return false;
    // A child is a replacement still to be drawn, so steps are wanted whatever state the root is
    // in.
    if (sheet_->Child() != nullptr)
        return true;
    return !sheet_->Shown() && !sheet_->Bumped() && !sheet_->Off();
}

// Steps run until the slice has passed or the chain has nothing left to draw
// (stepping a finished chain does nothing, so running on would only burn the
// cockpit's time).
void TMap::DrawSheetAction() {
    // The guard frees the slot on every way out of this method, including a rethrown exception.
    const TScopeGuard slotFree([] {
        if (Globals().MasterTimer != nullptr)
            Globals().MasterTimer->SetSlotBusy(TMasterTimer::MapUpdateSlot, false);
    });
    try {
        TGPSClock* clock = Globals().GPSClock;
        if (clock != nullptr)
            clock->MakeTimeWindow(DrawSliceMs, drawWindow_);
        // Without a GPS clock nothing limits the run, and it goes on until DrawingLeft turns
        // false.
        while ((clock == nullptr || clock->IsInWindow(drawWindow_)) && DrawingLeft())
            DrawStep();
    } catch (...) {
        // Any exception from the steps goes on through ReRaise<EMapError>, tagged with this
        // method's name.
        ReRaise<EMapError>("DrawSheetAction");
    }
}

void TMap::DrawStep() {
    if (sheet_ != nullptr)
        sheet_->DrawStep(); // may hand the root over to its child
}

void TMap::SetScale(TMapScales value) {
    if (value == scale_)
        return;
    FrameScaleOf(value); // refuses an index outside the grid before anything changes
    scale_ = value;
    SetDrawingASheet(true);
    if (sheet_ != nullptr) {
        sheet_->SetMapscale(value);
        // The scale is first stored on the root sheet, and the replacement it starts draws at that
        // scale.
        sheet_->StartReplacement();
    }
}

void TMap::Resize() {
    // Resizes during teardown or after the application began terminating are ignored.
    if (destroying_ || (Application != nullptr && Application->Terminated()))
        return;
    TPanel::Resize();
    if (layer_ == nullptr)
        return;
    layer_->SetBounds(0, 0, Width(), Height());
    layer_->BringToFront();
    if (sheet_ != nullptr)
        sheet_->StartReplacement();
}

void TMap::RedrawSheet() {
    SetDrawingASheet(true);
    if (sheet_ != nullptr)
        sheet_->StartReplacement();
}

void TMap::ReplotSheets() {
    if (sheet_ != nullptr)
        sheet_->ReplotChain();
}

void TMap::Recenter() {
    Repaint();
    // Without a sheet this only repaints, so Recenter never creates the first sheet and never
    // raises the missing-folder error.
    if (sheet_ != nullptr)
        CenterOn(viewCenter_);
}

void TMap::SetTargetPoint(double lat, double lon) {
    targetLat_ = lat;
    targetLon_ = lon;
    targetSet_ = true;
    layer_->SetTargetPoint(lat, lon);
}

void TMap::SetLinePoint(double lat, double lon) {
    lineLat_ = lat;
    lineLon_ = lon;
    layer_->SetSecondPoint(lat, lon);
}

void TMap::SetDirectionVector(const TDirectionVector& v) {
    layer_->SetDirectionVector(v);
    direction_ = v;
    TGPSClock* clock = Globals().GPSClock;
    // The vector and layer are updated on every call, but repaints come at most once per RefreshMs
    // while the clock's window is open: with a call every 100 ms, roughly every fifth call
    // repaints. A hidden map never repaints here, and without a clock every call repaints.
    if (!Visible() || (clock != nullptr && clock->IsInWindow(refreshWindow_)))
        return;
    if (sheet_ != nullptr)
        sheet_->Repaint();
    layer_->Repaint();
    if (clock != nullptr)
        clock->MakeTimeWindow(RefreshMs, refreshWindow_);
}

void TMap::SetBackMapBaseEnabled(bool value) {
    backMapBaseEnabled_ = value;
    if (frameServer_ != nullptr)
        frameServer_->MapBaseEnabled = value;
}

void TMap::ClearFrameCache() {
    if (frameServer_ != nullptr)
        frameServer_->ClearCache();
}

void TMap::SaveImageToFile(const std::string& fileName) {
    TBitmap image;
    if (sheet_ != nullptr)
        sheet_->CopyViewTo(image);
    else
        image.SetSize(Width(), Height());
    if (centerIconEnabled_ && centerIcon_ != nullptr) {
        TCanvas& c = *image.Canvas();
        c.CopyMode = cmSrcCopy;
        // The icon is centred: on a 640 by 480 image a 32 by 32 icon goes at 304, 224.
        c.Draw(image.Width() / 2 - centerIcon_->Width() / 2,
               image.Height() / 2 - centerIcon_->Height() / 2, *centerIcon_);
    }
    image.SaveToFile(fileName);
}

void TMap::SetDrawingASheet(bool value) {
    drawingASheet_ = value;
    layer_->SetIndicatingDrawing(value);
}

void TMap::SetCursorSize(int32_t value) {
    cursorSize_ = value;
    layer_->CursorSize = value;
}

void TMap::SetCenterCursorEnabled(bool value) {
    centerCursorEnabled_ = value;
    layer_->CenterCursorEnabled = value;
}

void TMap::SetCenterIconEnabled(bool value) {
    centerIconEnabled_ = value;
    layer_->CenterIconEnabled = value;
}

void TMap::SetCenterIcon(const TBitmap* icon) {
    if (icon == nullptr) {
        centerIcon_.reset();
    } else {
        // A copy is kept for SaveImageToFile, while the layer is handed the caller's bitmap.
        centerIcon_ = std::make_unique<TBitmap>();
        centerIcon_->Assign(*icon);
    }
    layer_->SetCenterIcon(icon);
}

const std::string& TMap::MapDataLine() const {
    return layer_->DataLine;
}

void TMap::SetMapDataLine(const std::string& text) {
    layer_->DataLine = text;
}

void TMap::SetMapCursor(int cursor) {
    SetCursor(cursor);
    layer_->SetCursor(cursor);
}
