/*
 * Creates, shows, updates and removes the cockpit's navigation instruments according to a set of
 * requested instrument kinds. SetInstruments compares the requested set with the current one and
 * calls per-kind destroy and create procedures from two tables filled in the constructor. The
 * created panels share one coordinate converter owned here, and they are shown through callbacks
 * registered with the panel handler. The update tick refreshes the point-nav panel and the moving
 * map. The input setters pass GPS state and flags on to each instrument that exists. The moving
 * map draws from master-timer slot 3, which is enabled only while its panel is shown.
 */
#include "display/TNavInstruments.h"

#include "core/Diagnostics.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "core/TDataModuleAg.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/DisplayLayout.h"
#include "display/ProgramResources.h"
#include "display/TCurveNav.h"
#include "display/TFlyFieldPnl.h"
#include "display/TLaserAltiDisplay.h"
#include "display/TMapCode.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TForm.h"
#include "platform/rtl/Format.h"

#include <cmath>

namespace {

// Panel-handler identifiers of the instruments' panels.
constexpr uint8_t PointNavPanel = 12;
constexpr uint8_t PointNavSecondPanel = 22;
constexpr uint8_t LineBarPanel = 5;
constexpr uint8_t SwathPanels[] = {6, 7};
constexpr uint8_t MovingMapPanel = 1;
constexpr uint8_t FieldViewPanel = 23;

TGeoPoint ToGeo(const TTimedPosition& p) {
    return {p.Latitude, p.Longitude, p.Altitude, p.Time};
}

TDirectionVector NorthWhenNone(const TDirectionVector& v) {
    // A zero horizontal direction becomes north (0, 1); Z is kept.
    if (v.X == 0 && v.Y == 0)
        return {0, 1, v.Z};
    return v;
}

} // namespace

TNavInstruments::TNavInstruments(TForm* form) : Form(form) {
    try {
        DistanceTotal = 0;
        Accumulating = false;
        HeadingVector = TrackVector = TDirectionVector{0, 0, 0};
        const TBagConstants& k = BagConstants();
        Converter = std::make_unique<TCoordConvert>();
        Converter->LengthUnit = static_cast<uint8_t>(k.CHOSEN_UNITS);
        Converter->AreaUnit = static_cast<uint8_t>(k.CHOSEN_AREA_UNITS);
        Converter->CompassCalibrationEnabled = k.COMPASS_IS_ENABLED;
        Converter->MinimumCalibrationSpeed = static_cast<float>(k.MINIMUM_SPEED_CAL_COMPASS);
        Converter->ProjectToScreen = true;
        PositionsOnly = false;
        // Replacing this factory changes which map code CreateMovingMap builds; an empty factory
        // leaves the map out.
        MovingMapFactory = &TMapCode::Make;
        // Both tables are indexed by instrument kind, 0 to 6. Kinds 5 and 6 have no procedures, so
        // a request for them is dropped from Kinds.
        CreateProcs = {&TNavInstruments::CreatePointNav,
                       &TNavInstruments::CreateLineBar,
                       &TNavInstruments::CreateSwathPanel,
                       &TNavInstruments::CreateMovingMap,
                       &TNavInstruments::CreateFlyField,
                       nullptr,
                       nullptr};
        DestroyProcs = {&TNavInstruments::DestroyPointNav,
                        &TNavInstruments::DestroyLineBar,
                        &TNavInstruments::DestroySwathPanel,
                        &TNavInstruments::DestroyMovingMap,
                        &TNavInstruments::DestroyFlyField,
                        nullptr,
                        nullptr};
    } catch (...) {
        // Any exception in construction leaves as EInstrumentsError, tagged with
        // "createInstruments".
        ReRaise<EInstrumentsError>("createInstruments");
    }
}

// The point-navigation panel stays with the form; it loses its show
// procedure and the coordinate state it was given, which go with this.
TNavInstruments::~TNavInstruments() {
    try {
        UnregisterPanel(PointNavPanel);
        UnregisterPanel(PointNavSecondPanel);
        if (MapCode != nullptr)
            UnregisterPanel(MovingMapPanel);
        if (PointNav != nullptr)
            PointNav->Converter = nullptr;
        // The slot's callback holds a raw pointer to the map code, so the slot is disabled before
        // the map code is freed.
        if (MapCode != nullptr && Globals().MasterTimer != nullptr)
            Globals().MasterTimer->SetSlotEnabled(TMasterTimer::MapUpdateSlot, false);
        MapCode.reset();
        LaserDisplay.reset();
        // The converter goes last because the map code held its pointer, and the point-nav panel's
        // pointer to it was cleared above.
        Converter.reset();
    } catch (const std::exception& e) {
        // Errors during destruction are logged and not passed on.
        DebugMessage(PlacedMessage(e.what(), "Destroy"));
    }
}

void TNavInstruments::UnregisterPanel(uint8_t id) {
    if (PanelHandler != nullptr)
        PanelHandler->UnregisterPanel(id);
}

// ---------------------------------------------------------------- kinds

void TNavInstruments::SetInstruments(TInstrumentKinds requested) {
    // removed holds the kinds that are current but not requested; added holds the kinds that are
    // requested but not current. For example, going from {point nav, moving map} to {point nav,
    // line bar} removes the map and adds the line bar.
    const TInstrumentKinds removed = Kinds & static_cast<TInstrumentKinds>(~requested);
    const TInstrumentKinds added = requested & static_cast<TInstrumentKinds>(~Kinds);
    Kinds = requested;
    const bool wantsLaser = HasKind(requested, ikLineBar) || HasKind(requested, ikSwathPanel);
    // The laser display exists before any create procedure runs for the line bar or the swath
    // panel.
    if (wantsLaser && LaserDisplay == nullptr)
        LaserDisplay = std::make_unique<TLaserAltiDisplay>();
    bool changed = false;
    // All removals run before any creation.
    for (unsigned kind = 0; kind < 7; ++kind)
        if (HasKind(removed, kind) && DestroyProcs[kind] != nullptr) {
            (this->*DestroyProcs[kind])();
            changed = true;
        }
    for (unsigned kind = 0; kind < 7; ++kind)
        if (HasKind(added, kind)) {
            const bool made = CreateProcs[kind] != nullptr && (this->*CreateProcs[kind])();
            // A kind whose creation fails, or that has no procedure, is removed from Kinds, so
            // Kinds lists only instruments that exist.
            if (!made)
                Kinds &= static_cast<TInstrumentKinds>(~KindBit(kind));
            changed = true;
        }
    // Line bar and swath panel would be coupled here; neither exists.
    if (changed && OnInstrumentsChanged)
        OnInstrumentsChanged(this);
    // The laser display is released once neither kind that uses it remains.
    if (!HasKind(Kinds, ikLineBar) && !HasKind(Kinds, ikSwathPanel))
        LaserDisplay.reset();
}

bool TNavInstruments::CreatePointNav() {
    const TBagConstants& k = BagConstants();
    ShowMessageFmt("%s", Translate(0, "Initializing the Point Nav instrument"));
    // The form owns the panel. It stays hidden until the panel handler calls ShowPointNav.
    auto* panel = TComponent::CreateOwned<TCurveNav>(Form);
    PointNav = panel;
    panel->LengthUnits = static_cast<TLengthUnits>(k.CHOSEN_UNITS);
    panel->SpeedUnits = static_cast<TSpeedUnits>(k.SPEED_UNITS_FOR_NAVINST);
    if (DisplayLayout == 1)
        panel->SetBounds(0, 0, 640, 480);
    else
        panel->SetBounds(0, 0, 320, 240);
    panel->ShowCompassText = k.USING_COMPASS_WARNING_TEXT;
    panel->SetParent(Form);
    panel->SetVisible(false);
    panel->SetEnabled(true);
    // The panel shares this object's converter; the destructor clears the panel's pointer to it
    // before the converter is freed.
    panel->Converter = Converter.get();
    panel->MinDistanceAwayFixDirection = static_cast<float>(k.MINIMUM_DIST_FIX_DIR);
    panel->MinSpeedFixDirection = static_cast<float>(k.MINIMUM_SPEED_FIX_DIR);
    panel->MinSpeedUseCompass = static_cast<float>(k.MINIMUM_SPEED_USE_COMPASS);
    panel->InDeployMode = false;
    panel->SetBagRadius(static_cast<float>(k.MAXIMUM_DISTANCE_TO_SEE_BAGS));
    GiveIconsTo(*panel);
    if (PanelHandler != nullptr)
        PanelHandler->RegisterPanel(PointNavPanel, panel,
                                    [this](bool show) { ShowPointNav(show); });
    return true;
}

// The bag icons go together or not at all; a missing icon leaves its bags undrawn.
void TNavInstruments::GiveIconsTo(TCurveNav& panel) {
    TBitmap tree, pickedTree, navPoint;
    const bool treeLoaded = LoadBitmapResource("TREE_ICON", tree);
    const bool pickedLoaded = LoadBitmapResource("PICKED_TREE_ICON", pickedTree);
    // Both tree icons must load for either one to be given to the panel.
    if (treeLoaded && pickedLoaded)
        panel.SetTreeIcons(tree, pickedTree);
    if (LoadBitmapResource("NAVPT_ICON", navPoint))
        panel.SetNavPointIcon(navPoint);
}

void TNavInstruments::DestroyPointNav() {
    UnregisterPanel(PointNavPanel);
    UnregisterPanel(PointNavSecondPanel);
    if (PointNav != nullptr) {
        TCurveNav* panel = PointNav;
        // The pointer is cleared before the form frees the panel.
        PointNav = nullptr;
        Form->FreeComponent(panel);
    }
}

void TNavInstruments::DestroyLineBar() {
    UnregisterPanel(LineBarPanel);
}

void TNavInstruments::DestroySwathPanel() {
    for (uint8_t id : SwathPanels)
        UnregisterPanel(id);
    // Removing the swath panels also resets the line-bar frame.
    ResetLineBarFrame();
}

bool TNavInstruments::CreateMovingMap() {
    if (!MovingMapFactory) {
        DebugMessage("The moving map is not part of this build");
        // Returning false makes SetInstruments drop the moving-map kind.
        return false;
    }
    TMovingMapSetup setup;
    setup.Form = Form;
    // The nav-point list and the converter must outlive the map code; both are members here.
    setup.NavPoints = &NavPointList;
    setup.Converter = Converter.get();
    setup.LengthUnits = static_cast<TLengthUnits>(BagConstants().CHOSEN_UNITS);
    MapCode = MovingMapFactory(setup);
    if (MapCode == nullptr)
        return false;
    if (PanelHandler != nullptr) {
        // No control is registered; the map code shows and hides its own panel through
        // ShowMovingMap.
        PanelHandler->RegisterPanel(MovingMapPanel, nullptr,
                                    [this](bool show) { ShowMovingMap(show); });
        PanelHandler->AddToCycle(MovingMapPanel);
    }
    return true;
}

void TNavInstruments::DestroyMovingMap() {
    // The slot is disabled before the reset because its callback points at the map code.
    if (Globals().MasterTimer != nullptr)
        Globals().MasterTimer->SetSlotEnabled(TMasterTimer::MapUpdateSlot, false);
    MapCode.reset();
    UnregisterPanel(MovingMapPanel);
}

bool TNavInstruments::CreateFlyField() {
    // An existing panel is reused and only reconfigured.
    if (FieldView == nullptr)
        FieldView = TComponent::CreateOwned<TFlyFieldPnl>(Form);
    FieldView->SetParent(Form);
    FieldView->Converter = Converter.get();
    // Without a job module, the customer identifier is 0.
    FieldView->CustomerID = JobModule != nullptr ? JobModule->CurrentCustomerID : 0;
    ShowMessageFmt("");
    if (PanelHandler != nullptr)
        PanelHandler->RegisterPanel(FieldViewPanel, FieldView,
                                    [this](bool show) { ShowFlyField(show); });
    return true;
}

void TNavInstruments::DestroyFlyField() {
    UnregisterPanel(FieldViewPanel);
    if (FieldView != nullptr) {
        TFlyFieldPnl* panel = FieldView;
        FieldView = nullptr;
        Form->FreeComponent(panel);
    }
}

// ---------------------------------------------------------------- panels

void TNavInstruments::ShowPointNav(bool show) {
    if (PointNav == nullptr)
        return;
    if (show) {
        PointNav->SetVisible(true);
        PointNav->BringToFront();
    } else {
        PointNav->SetVisible(false);
    }
}

void TNavInstruments::ShowFlyField(bool show) {
    if (FieldView == nullptr)
        return;
    if (show) {
        FieldView->SetVisible(true);
        FieldView->BringToFront();
        FieldView->Redraw();
    } else {
        FieldView->SetVisible(false);
    }
}

// The map draws its sheets from master-timer slot 3 only while it is shown.
void TNavInstruments::ShowMovingMap(bool show) {
    if (MapCode == nullptr)
        return;
    TMasterTimer* timer = Globals().MasterTimer;
    MapCode->SetMapVisible(show);
    if (timer == nullptr)
        return;
    if (show) {
        TMovingMapInstrument* map = MapCode.get();
        // The callback is set again on each show, so it always points at the current map code.
        timer->SetSlotCallback(TMasterTimer::MapUpdateSlot, [map] { map->DrawSheetAction(); });
        timer->SetSlotEnabled(TMasterTimer::MapUpdateSlot, true);
    } else {
        timer->SetSlotEnabled(TMasterTimer::MapUpdateSlot, false);
    }
}

int TNavInstruments::VisiblePanel() const {
    // -1 matches no panel identifier, so nothing counts as visible without a handler.
    return PanelHandler != nullptr ? PanelHandler->CurrentPanel : -1;
}

// ---------------------------------------------------------------- the tick

void TNavInstruments::update(TPanelIdSet panels) {
    // step records which part was running; the error message reports it, for example "At 6: ..."
    // for the moving map.
    int step = 0;
    try {
        // Steps 1 to 3 belong to the line bar and the swath panel, which this
        // program does not have.
        step = 4;
        if (InPanelSet(panels, PointNavPanel) && PointNav != nullptr)
            UpdatePointNav();
        step = 6;
        if (InPanelSet(panels, MovingMapPanel) && MapCode != nullptr)
            UpdateMovingMap();
    } catch (const std::exception& e) {
        // The inner message is cut to 200 characters.
        throw EInstrumentsError(Format("At %D: %.200s:%s", step, e.what(), "instrs.update"));
    } catch (...) {
        throw EInstrumentsError(
            Format("At %D: %.200s:%s", step, CurrentExceptionMessage(), "instrs.update"));
    }
}

// Drawn only while visible; the position is kept current either way, so the
// distance the cockpit reads stays right.
void TNavInstruments::UpdatePointNav() {
    const int visible = VisiblePanel();
    const TGeoPoint position = ToGeo(Converter->ExtrapolatedPosition);
    // A hidden panel gets only the position, which keeps the panel's distance current without
    // redrawing it.
    if (visible != PointNavPanel && visible != PointNavSecondPanel) {
        PointNav->SetCurrentPosition(position);
        return;
    }
    PointNav->TrackVector = TrackVector;
    PointNav->HeadingVector = HeadingVector;
    PointNav->CompassWorking = CompassValid && Converter->CompassCalibrated;
    PointNav->Speed = static_cast<float>(Converter->ExtrapolatedTrack.Speed);
    PointNav->SetCurrentPosition(position);
    PointNav->Update();
    PointNav->Repaint();
}

void TNavInstruments::UpdateMovingMap() {
    TGPSClock* clock = Globals().GPSClock;
    // Recentring is due when there is no GPS clock or when the last update window has passed.
    const bool due = clock == nullptr || !clock->IsInWindow(MapWindow);
    if (VisiblePanel() == MovingMapPanel && due) {
        // A new window of MAP_UPDATE_INTERVAL starts, which limits recentring to once per interval
        // while the map is shown.
        if (clock != nullptr)
            clock->MakeTimeWindow(BagConstants().MAP_UPDATE_INTERVAL, MapWindow);
        // Below the minimum speed, the track direction is not passed on and the cursor keeps its
        // last direction.
        if (Converter->ExtrapolatedTrack.Speed > BagConstants().MINIMUM_SPEED_FIX_DIR)
            MapCode->SetDirectionVector(TrackVector);
        MapCode->CenterOn(ToGeo(Converter->ExtrapolatedPosition));
    }
    // The data line is refreshed on every tick that includes the map panel, whether the map is
    // visible or not.
    MapCode->UpdateDataLine();
}

// ---------------------------------------------------------------- inputs

void TNavInstruments::setGPSStatus(uint8_t status) {
    GPSStatus = status;
    if (PointNav != nullptr)
        PointNav->GPSStatus = status;
    if (FieldView != nullptr) {
        try {
            FieldView->SetGPSStatus(status);
        } catch (...) {
            // A field-view failure leaves as EInstrumentsError tagged "setGPSStatus", and the map
            // code does not receive the status.
            ReRaise<EInstrumentsError>("setGPSStatus");
        }
    }
    if (MapCode != nullptr)
        MapCode->SetGPSStatus(status);
}

void TNavInstruments::SetReceiverNotSending(bool value) {
    ReceiverNotSending = value;
    if (PointNav != nullptr)
        PointNav->ReceiverNotSending = value;
    if (FieldView != nullptr)
        FieldView->ReceiverNotSending = value;
    if (MapCode != nullptr)
        MapCode->SetReceiverNotSending(value);
}

void TNavInstruments::SetHeadingVector(const TDirectionVector& v) {
    HeadingVector = NorthWhenNone(v);
}

void TNavInstruments::SetTrackVector(const TDirectionVector& v) {
    TrackVector = NorthWhenNone(v);
}

void TNavInstruments::AddDistance(float step) {
    DistanceStep = step;
    // The last step is always kept; the total grows only while Accumulating is set.
    if (Accumulating)
        DistanceTotal += step;
}

void TNavInstruments::SetLoadFraction(float value) {
    LoadFraction = value;
    // Values above 1, below 0 or NaN become 1. For example, -0.2 gives 1 and 0.5 stays 0.5.
    if (value > 1 || !(value >= 0))
        LoadFraction = 1.0f;
}

void TNavInstruments::SetLaserScan(const TLaserScanRecord& scan) {
    LaserScan = scan;
    TGPSClock* clock = Globals().GPSClock;
    // The scan is time-stamped on arrival with GPS time, or with 0 without a GPS clock.
    LaserScan.Time = clock != nullptr ? clock->GetGPSNow() : 0;
    NewScan = true;
}
