/*
 * Builds the cockpit's moving-map panel and draws bag and nav-point markers onto each map sheet
 * the panel delivers. Make copies the setup into the fields, then builds the panel on the form and
 * hooks the panel's sheet-delivered event to PlotSheetOverlays. Overlays are drawn in passes that
 * each resume where the previous delivery's time slice stopped. The Passes array carries that
 * progress between calls, and it is reset when every pass is done or the drawing is cancelled.
 * UpdateDataLine shares the converter's position and the GPS flags to write the GPS state, or the
 * distance to the target, on the panel.
 */
#include "display/TMapCode.h"

#include "core/OperatorText.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/DisplayLayout.h"
#include "display/TMap.h"
#include "display/TSheet.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TForm.h"
#include "platform/rtl/Format.h"

namespace {

// Only SimulationFlag chooses between this folder and the simulator folder below; BuildMapPanel
// reads it.
constexpr const char* CardMapFolder = "d:\\kestrix\\map";
constexpr const char* SimulatorMapFolder = "c:\\kestsim\\map";
// What DistanceBetween answers when either position is no position.
constexpr double NoDistanceAbove = 1e90;

// Turns a braced point list into the vector that MarkerOutline returns.
std::vector<TPoint> Points(std::initializer_list<TPoint> points) {
    return points;
}

// The outline each marker is drawn with, in its 10 x 10 square.
std::vector<TPoint> MarkerOutline(TMapCode::TMarker marker) {
    // mkPlacedBag has no outline here and gets the empty default; MakeMarkers draws it as a cross
    // instead.
    switch (marker) {
    case TMapCode::mkNavPoint:
        return Points({{1, 9}, {1, 1}, {9, 9}, {9, 1}});
    case TMapCode::mkBag:
        return Points({{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}});
    case TMapCode::mkRetrievedBag:
    case TMapCode::mkSpareDiamond:
        return Points({{5, 1}, {9, 5}, {5, 9}, {1, 5}, {5, 1}});
    case TMapCode::mkDeployedNSBag:
    case TMapCode::mkSpareTriangle:
        return Points({{5, 1}, {1, 9}, {9, 9}, {5, 1}});
    case TMapCode::mkNSBag:
        return Points({{1, 5}, {1, 1}, {9, 1}, {5, 1}});
    default:
        return {};
    }
}

// The position the cockpit currently holds for the aircraft.
TTimedPosition CurrentPosition(const TCoordConvert& c) {
    // A stale extrapolation falls back to the last reference fix, so the distance is measured from
    // a real fix rather than a projected one.
    return c.ExtrapolationStale ? c.ReferencePosition : c.ExtrapolatedPosition;
}

} // namespace

TMapCode::TMapCode() = default;

TMapCode::~TMapCode() {
    // MapPanel is set to null before the form frees the panel; the mouse-down handler installed in
    // BuildMapPanel tests it before using the panel.
    if (MapPanel != nullptr && Form != nullptr) {
        TMap* panel = MapPanel;
        MapPanel = nullptr;
        Form->FreeComponent(panel);
    }
}

std::unique_ptr<TMovingMapInstrument> TMapCode::Make(const TMovingMapSetup& setup) {
    auto code = std::make_unique<TMapCode>();
    // The simulator runs off the card, from "c:\kestsim", maps included.
    code->SimulationFlag = Globals().SimulatorMode;
    // A null nav-point vector gives an empty list that plots nothing.
    code->NavPoints = TMapPointList(setup.NavPoints);
    code->Converter = setup.Converter;
    code->LengthUnits = setup.LengthUnits;
    code->BuildMapPanel(setup.Form, setup.Form);
    return code;
}

void TMapCode::BuildMapPanel(TForm* form, TWinControl* parent) {
    const TBagConstants& k = BagConstants();
    // The marker bitmaps and the pass state are ready before the panel exists, so the panel can
    // deliver a sheet as soon as it is built.
    MakeMarkers();
    ShowMessageFmt("initializing Moving Map");
    ResetPasses();
    Form = form;
    // The form owns the panel; the destructor frees it through Form->FreeComponent.
    auto* panel = TComponent::CreateOwned<TMap>(form);
    MapPanel = panel;
    panel->SetParent(parent);
    panel->SetColor(clBlack);
    panel->SetMapFolder(SimulationFlag ? SimulatorMapFolder : CardMapFolder);
    panel->SetName("panelMovingMap");
    panel->SetCaption("Moving Map Panel");
    panel->SetBackMapBaseEnabled(k.BACKGROUNDMAP_IS_ENABLED);
    panel->SetVisible(true);
    // Each sheet the panel delivers goes through PlotSheetOverlays, which sets isDrawn once all
    // overlay passes have finished.
    panel->OnNewSheetDelivered = [this](TObject* sender, bool& isDrawn, bool cancelDrawing) {
        PlotSheetOverlays(sender, isDrawn, cancelDrawing);
    };
    panel->SetAlign(alNone);
    // Layout 1 is the 640 x 480 screen; any other layout gets 320 x 240.
    if (DisplayLayout == 1)
        panel->SetBounds(0, 0, 640, 480);
    else
        panel->SetBounds(0, 0, 320, 240);
    panel->CenterOn({k.DEFAULT_LATI, k.DEFAULT_LONGI, 0, 0});
    panel->SetCursorSize(k.MAP_CURSOR_SIZE);
    // A click on the map recentres the map on the clicked geographic position.
    panel->onMapMouseDown = [this](TObject*, TMouseButton, TShiftState, const TGeoPoint& at) {
        if (MapPanel != nullptr)
            MapPanel->CenterOn(at);
    };
    // The overrun notice is accepted and ignored.
    panel->OnMapOverRun = [](bool) {};
}

void TMapCode::MakeMarkers() {
    // Markers is indexed by the enum value, so each bitmap sits at the index that PlotMarker looks
    // up.
    for (int m = 0; m < MarkerCount; ++m) {
        const auto marker = static_cast<TMarker>(m);
        auto bitmap = std::make_unique<TBitmap>(MarkerSize, MarkerSize,
                                                marker == mkDeployedNSBag ? pfDevice : pf1bit);
        TCanvas& c = *bitmap->Canvas();
        c.Brush.Color = clBlack;
        // A black background with white lines lets the XOR draw in PlotMarker invert only the line
        // pixels.
        c.FillRect(Rect(0, 0, MarkerSize, MarkerSize));
        c.Pen.Color = clWhite;
        c.Pen.Width = 2;
        const std::vector<TPoint> outline = MarkerOutline(marker);
        if (marker == mkPlacedBag) {
            c.MoveTo(5, 1);
            c.LineTo(5, 9);
            c.MoveTo(1, 5);
            c.LineTo(9, 5);
        } else {
            c.Polyline(outline);
        }
        Markers[m] = std::move(bitmap);
    }
}

void TMapCode::SetMapVisible(bool visible) {
    if (MapPanel == nullptr)
        return;
    MapPanel->SetVisible(visible);
    // BringToFront lifts the shown map above the other panels on the same form.
    if (visible)
        MapPanel->BringToFront();
}

void TMapCode::DrawSheetAction() {
    if (MapPanel != nullptr)
        MapPanel->DrawSheetAction();
}

void TMapCode::SetDirectionVector(const TDirectionVector& direction) {
    if (MapPanel != nullptr)
        MapPanel->SetDirectionVector(direction);
}

void TMapCode::CenterOn(const TGeoPoint& position) {
    if (MapPanel != nullptr)
        MapPanel->CenterOn(position);
}

void TMapCode::SetBagList(std::vector<TBagRecord> bags) {
    Bags = std::move(bags);
    // The bag pass is skipped until a list has been set, even an empty one.
    BagListSet = true;
}

void TMapCode::ReplotMap() {
    if (MapPanel != nullptr)
        MapPanel->ReplotSheets();
}

// ---------------------------------------------------------------- data line

std::string TMapCode::DistanceText(double metres) const {
    // For example, 1500 m gives " 1.5 km" and 800 m gives " 800.0 m". In feet or US feet, a
    // distance above one mile is given in miles. Any other unit gives an empty string.
    switch (LengthUnits) {
    case lu_meter:
        if (metres > 1000)
            return Format(" %.1f ", metres * 0.001) + Translate(1, "km");
        return Format(" %.1f ", metres) + Translate(1, "m");
    case lu_foot:
    case lu_USFoot: {
        const double feet = metres / MetersPerFoot;
        if (feet > FeetPerMile)
            return Format(" %.1f ", feet / FeetPerMile) + Translate(1, "mi");
        return Format(" %.1f ", feet) + Translate(1, "ft");
    }
    default:
        return {};
    }
}

// Without a position yet there is no distance: the GPS state stays.
void TMapCode::UpdateDataLine() {
    // Without the converter there is no position, and without the panel there is nowhere to write.
    if (Converter == nullptr || MapPanel == nullptr)
        return;
    std::string line;
    // The receiver fault takes precedence over a missing fix. With neither, the line starts empty
    // and the data line is cleared.
    if (ReceiverNotSending)
        line = Translate(0, "GPS RECEIVER NOT SENDING") + "!";
    else if (GPSStatus == 0)
        line = Translate(0, "NO GPS") + "!";
    if (MapPanel->TargetSet()) {
        const TTimedPosition target{MapPanel->TargetLati(), MapPanel->TargetLongi(), 0, 0};
        const double d = TCoordConvert::DistanceBetween(CurrentPosition(*Converter), target);
        // DistanceBetween answers at least NoDistanceAbove when there is no position, so the
        // GPS-state text stays in that case.
        if (d < NoDistanceAbove) {
            std::string text = DistanceText(d);
            // An empty text (an unhandled unit) leaves the GPS-state text in place.
            if (!text.empty())
                line = std::move(text);
        }
    }
    MapPanel->SetMapDataLine(line);
}

// ---------------------------------------------------------------- overlays

void TMapCode::ResetPasses() {
    Passes.fill(TPass{});
}

void TMapCode::RunPass(TPass& pass, size_t count, const TTimeWindow& slice,
                       const std::function<void(size_t)>& plot) {
    if (pass.Done)
        return;
    // A pass that is neither done nor in progress starts from item 0. One that is in progress
    // continues from Next.
    if (!pass.InProgress) {
        pass.InProgress = true;
        pass.Next = 0;
    }
    TGPSClock* clock = Globals().GPSClock;
    while (pass.Next < count) {
        // The slice is checked after each plot, so each call plots at least one item. For example,
        // with 5 items and a slice that ends after item 2, Next is 2 and the next delivery resumes
        // at item 2.
        plot(pass.Next++);
        // Without a GPS clock there is no time limit and the whole list is plotted in one call.
        if (pass.Next < count && clock != nullptr && !clock->IsInWindow(slice))
            return;
    }
    pass.Done = true;
    pass.InProgress = false;
}

void TMapCode::PlotSheetOverlays(TObject* sender, bool& isDrawn, bool cancelDrawing) {
    auto* sheet = dynamic_cast<TSheet*>(sender);
    // Plotted records the sender's TSheet (null if the sender is not one) even on the early
    // returns below.
    Plotted = sheet;
    if (cancelDrawing) {
        // After a cancel, the next delivery restarts every pass from its first item.
        ResetPasses();
        return;
    }
    TSheetBounds bounds;
    if (sheet == nullptr || !sheet->GetBounds(bounds)) {
        // A sheet without bounds gets no overlays and is reported as drawn.
        isDrawn = true;
        return;
    }
    const TBagConstants& k = BagConstants();
    TTimeWindow slice{};
    // Without a GPS clock, slice stays default-built and RunPass does not consult it.
    if (TGPSClock* clock = Globals().GPSClock)
        slice = clock->MakeTimeWindow(k.MAXIMUM_DRAW_TIME);

    // Bags show only for a selected area (AreaID at least 1) and only after SetBagList.
    const bool bagsWanted = k.PLOT_BAGS && AreaSelected() && BagListSet;
    // A pass that is not wanted is marked Done, so it does not hold up isDrawn.
    if (!bagsWanted)
        Passes[psBags].Done = true;
    RunPass(Passes[psBags], Bags.size(), slice, [&](size_t i) { PlotBag(*sheet, Bags[i]); });

    if (!k.PLOT_NAVPOINTS)
        Passes[psNavPoints].Done = true;
    RunPass(Passes[psNavPoints], NavPoints.Count(), slice, [&](size_t i) {
        double lat = 0, lon = 0;
        if (NavPoints.At(i, lat, lon))
            PlotMarker(*sheet, lat, lon, mkNavPoint);
    });

    if (!(k.PLOT_NSBAGS && AreaSelected() && NSBagListSet))
        Passes[psNSBags].Done = true;
    RunPass(Passes[psNSBags], NSBags.size(), slice,
            [&](size_t i) { PlotNSBag(*sheet, NSBags[i]); });

    // Stations have nothing to plot in this program.
    Passes[psStations].Done = true;

    isDrawn = true;
    // The sheet counts as drawn only when every pass, including the disabled ones, is Done. Until
    // then the panel delivers it again and the passes resume.
    for (const TPass& pass : Passes)
        isDrawn = isDrawn && pass.Done;
    if (isDrawn)
        ResetPasses();
}

void TMapCode::PlotMarker(TSheet& sheet, double lat, double lon, TMarker marker) {
    TPoint pixel;
    // GeoToPixel takes longitude first; a position off the sheet is not drawn.
    if (!sheet.GeoToPixel(lon, lat, pixel))
        return;
    TCanvas& c = *sheet.Picture()->Canvas();
    // With XOR drawing, the black part of the marker leaves the sheet unchanged and the white part
    // inverts it. The copy mode is restored afterwards for the sheet's other drawing.
    c.CopyMode = cmSrcInvert;
    // The marker is centred on the pixel: 10 / 2 = 5, so a position at (100, 80) is drawn from
    // (95, 75).
    c.Draw(pixel.X - MarkerSize / 2, pixel.Y - MarkerSize / 2, *Markers[marker]);
    c.CopyMode = cmSrcCopy;
}

void TMapCode::PlotBag(TSheet& sheet, const TBagRecord& bag) {
    // A placed bag is shown at its placed position as a cross. Otherwise it is shown at its listed
    // position, in the retrieved or the plain shape.
    if (bag.IsPlaced != 0)
        PlotMarker(sheet, bag.PlacedLati, bag.PlacedLongi, mkPlacedBag);
    else
        PlotMarker(sheet, bag.Lati, bag.Longi, bag.IsRetrieved != 0 ? mkRetrievedBag : mkBag);
}

void TMapCode::PlotNSBag(TSheet& sheet, const TBagRecord& bag) {
    // The placed position is used only when its latitude is at least -90, that is, a valid
    // latitude. Otherwise the bag is drawn as not deployed at its listed position.
    if (bag.IsPlaced != 0 && bag.PlacedLati >= -90)
        PlotMarker(sheet, bag.PlacedLati, bag.PlacedLongi, mkDeployedNSBag);
    else
        PlotMarker(sheet, bag.Lati, bag.Longi, mkNSBag);
}
