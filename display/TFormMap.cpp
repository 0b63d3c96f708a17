/*
 * Builds the moving-map window (menus, status labels, tables and dialogs) and routes live data,
 * mouse clicks and menu commands to a TMap that is created on first need. Nearly every operation
 * calls CreateMap first, and FinishDrawing then runs the map's sheet drawing to completion on the
 * spot. Aircraft position and direction updates count only while Accept Live data is checked. The
 * near-point and delete modes send left clicks to TNearPoint, whose reply comes back through
 * GotNearPoint. Each dialog is made on first use and then kept; settings such as LastAreaName, the
 * flight times and the chosen card root carry over between uses.
 */
#include "display/TFormMap.h"

#include "core/Conversions.h"
#include "core/TCoordConvert.h"
#include "display/ProgramResources.h"
#include "display/TDialogKestDrive.h"
#include "display/TFormPickPosition.h"
#include "display/TMap.h"
#include "display/TMapTopPaintbox.h"
#include "display/TNearPoint.h"
#include "display/TdlgFlightBounds.h"
#include "display/TdlgMarkPoint.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMainMenu.h"
#include "platform/gui/TMenuItem.h"
#include "platform/gui/TOpenDialog.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TScreen.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TDriveMap.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TDateTime.h"

#include <cctype>
#include <cmath>

namespace {

// The Scale menu has items 0 to 8, and SetMapScale ignores any index outside that range.
constexpr int ScaleCount = 9;
constexpr const char* TimeFormat = "yyyy/mm/dd hh:nn:ss";

// Each label gets a fixed 60 by 13 box, is owned by the form and sits on the given parent.
TLabel* PlaceLabel(TComponent* owner, TWinControl* parent, const char* name, const char* caption,
                   int left, int top) {
    auto* label = TComponent::CreateOwned<TLabel>(owner);
    label->SetName(name);
    label->SetParent(parent);
    label->SetBounds(left, top, 60, 13);
    label->SetCaption(caption);
    return label;
}

// "N 049d 12m 36.00s": hemisphere, whole degrees, minutes and seconds.
std::string DegMinSecText(double value, char positive, char negative) {
    // 49.21 gives 49 degrees and 12.6 minutes, so 12 minutes and 36.00 seconds; -122.69 gives "W
    // 122d 41m 24.00s". Exactly 0 takes the negative letter, because only values above 0 count as
    // positive.
    const double a = std::fabs(value);
    const int degrees = static_cast<int>(a);
    const double minutesAll = (a - degrees) * 60;
    const int minutes = static_cast<int>(minutesAll);
    const double seconds = (minutesAll - minutes) * 60;
    return Format("%s %.3dd %.2dm %5.2fs", std::string(1, value > 0 ? positive : negative), degrees,
                  minutes, seconds);
}

// Falls back to 'c' when the program path is unknown or empty; otherwise it is the path's first
// character, lower-cased.
char ProgramDriveLetter() {
    const auto path = TDriveMap::Current()->ProgramPath();
    if (!path || path->empty())
        return 'c';
    return static_cast<char>(std::tolower(static_cast<unsigned char>((*path)[0])));
}

} // namespace

TFormMap::TFormMap(TComponent* owner) : TForm(owner) {
    // ProgramDrive must be known before the dialogs are made, because they take their roots and
    // simulator drive from it.
    ProgramDrive = ProgramDriveLetter();
    BuildWindow();
    BuildMenu();
    NearPoint = TComponent::CreateOwned<TNearPoint>(this);
    NearPoint->longitudeScaling = true;
    NearPoint->DoEventsEnabled = true;
    NearPoint->onGotNearPt = [this](TObject*, const TDoublePoint& thispt,
                                    const TDoublePoint& nearpt, double distance, int32_t polyID,
                                    double gpsNow) {
        GotNearPoint(thispt, nearpt, distance, polyID, gpsNow);
    };
    Converter = std::make_unique<TCoordConvert>();
    MakeMarkers();
    CursorSize = 10;
    PlotSliceMs = 100;
    ViewCenter = {49.21, -122.69, 0, 0};
    // BuildMenu must come first because SetBackmap ticks IncludeBackmap. No map exists yet, so
    // this only records the flag for CreateMap.
    SetBackmap(IncludeBackmap->Checked());
}

// The map goes first: its sheets call back into this window while they go.
TFormMap::~TFormMap() {
    if (Map != nullptr) {
        TMap* map = Map;
        // Map is cleared before the map is freed, so callbacks that fire while it goes see no map
        // and skip it.
        Map = nullptr;
        FreeComponent(map);
    }
}

void TFormMap::BuildWindow() {
    SetName("FormMap");
    SetCaption("Moving Map");
    // The window becomes an MDI child only when a different main form is an MDI frame.
    if (Screen().MainForm() != nullptr && Screen().MainForm() != this &&
        Screen().MainForm()->FormStyle() == fsMDIForm)
        SetFormStyle(fsMDIChild);
    SetPosition(poDefault);
    SetBounds(90, 174, 449, 328);
    SetKeyPreview(true);
    OnKeyPress = [this](TObject* sender, char& key) {
        // KeyPreview gives the form each key first. Space toggles live data and is not passed on
        // to OnMapKeyPress.
        if (key == ' ') {
            AcceptLiveData->SetChecked(!AcceptLiveData->Checked());
            return;
        }
        if (OnMapKeyPress)
            OnMapKeyPress(sender, key);
    };
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        if (OnMapKeyDown)
            OnMapKeyDown(sender, key, shift);
    };

    PanelBottom = TComponent::CreateOwned<TPanel>(this);
    PanelBottom->SetName("PanelBottom");
    PanelBottom->SetParent(this);
    PanelBottom->SetCaption("");
    PanelBottom->SetHeight(43);
    PanelBottom->SetAlign(alBottom);
    labelOverrun = PlaceLabel(this, PanelBottom, "labelOverrun", "O", 4, 14);
    labelOverrun->Font().SetColor(clYellow);
    labelOverrun->SetAlignment(taCenter);
    labelOverrun->SetVisible(false);
    LabelCursor = PlaceLabel(this, PanelBottom, "LabelCursor", "Cursor Position:", 24, 4);
    LabelPos = PlaceLabel(this, PanelBottom, "LabelPos", "", 130, 4);
    LabelVideo = PlaceLabel(this, PanelBottom, "LabelVideo", "Video: ", 24, 24);
    LabelVideoFeed = PlaceLabel(this, PanelBottom, "LabelVideoFeed", "", 130, 24);

    for (TTable** table : {&RawTable, &RawMasterTable, &ExtractTable})
        *table = TComponent::CreateOwned<TTable>(this);
    RawTable->SetName("RawTable");
    RawMasterTable->SetName("RawMasterTable");
    ExtractTable->SetName("ExtractTable");
    OpenDialog = TComponent::CreateOwned<TOpenDialog>(this);
    OpenDialog->SetName("OpenDialog");
    OpenDialog->SetFilter("Paradox tables|*.db");
    OpenDialog->SetTitle("Select Raw Data Table");
}

// Without an action, OnClick stays unset; menu headers and the hidden shot items are made this
// way.
TMenuItem* TFormMap::AddItem(TMenuItem* parent, const char* name, const char* caption,
                             std::function<void()> action) {
    auto* item = TComponent::CreateOwned<TMenuItem>(this);
    item->SetName(name);
    item->SetCaption(caption);
    if (action)
        item->OnClick = [action = std::move(action)](TObject*) { action(); };
    parent->Add(item);
    return item;
}

void TFormMap::BuildMenu() {
    MainMenu = TComponent::CreateOwned<TMainMenu>(this);
    MainMenu->SetName("MainMenu");
    TMenuItem* bar = MainMenu->Items();

    MenuControl = AddItem(bar, "MenuControl", "&Control", nullptr);
    AcceptLiveData = AddItem(MenuControl, "AcceptLiveData", "Accept Live data",
                             [this] { AcceptLiveData->SetChecked(!AcceptLiveData->Checked()); });
    AcceptLiveData->SetChecked(true);
    SetViewCenterItem = AddItem(MenuControl, "SetViewCenter", "Set View Center",
                                [this] { SetViewCenterByDialog(); });
    IncludeBackmap = AddItem(MenuControl, "IncludeBackmap", "&Include Backmap",
                             [this] { SetBackmap(!IncludeBackmap->Checked()); });
    IncludeBackmap->SetChecked(true);
    // Checks only the chosen notation item; PositionText reads the checks to pick its format.
    auto notation = [this](TMenuItem* chosen) {
        for (TMenuItem* item : {UsingUTM, UsingDecimalLLA, UsingDegMinSecLLA})
            item->SetChecked(item == chosen);
    };
    UsingUTM = AddItem(MenuControl, "UsingUTM", "Using UTM", [=, this] { notation(UsingUTM); });
    UsingDecimalLLA = AddItem(MenuControl, "UsingDecimalLLA", "Using decimal LLA",
                              [=, this] { notation(UsingDecimalLLA); });
    UsingDegMinSecLLA = AddItem(MenuControl, "UsingDegMinSecLLA", "Using Deg,Min,Sec LLA",
                                [=, this] { notation(UsingDegMinSecLLA); });
    for (TMenuItem* item : {UsingUTM, UsingDecimalLLA, UsingDegMinSecLLA}) {
        item->SetRadioItem(true);
        item->SetGroupIndex(1);
    }
    UsingDecimalLLA->SetChecked(true);
    IncludeFlightPath = AddItem(MenuControl, "IncludeFlightPath", "Include &FlightPath", [this] {
        IncludeFlightPath->SetChecked(!IncludeFlightPath->Checked());
        if (Map != nullptr)
            Map->ReplotSheets();
        FinishDrawing();
    });
    IncludeFlightPath->SetChecked(true);
    // Stays hidden until SetFlightTimes has loaded a path.
    IncludeFlightPath->SetVisible(false);
    ShowingCenterIcon = AddItem(MenuControl, "ShowingCenterIcon", "Showing Center Icon",
                                [this] { ToggleCenterIcon(); });
    NearPointOnPath = AddItem(MenuControl, "NearPointOnPath", "&Near Point on Path",
                              [this] { ToggleClickMode(NearPointOnPath, DeleteNearpt); });
    DeleteNearpt = AddItem(MenuControl, "DeleteNearpt", "&Delete Nearpt",
                           [this] { ToggleClickMode(DeleteNearpt, NearPointOnPath); });
    ShowingAircraftCursor =
        AddItem(MenuControl, "ShowingAircraftCursor", "Showing Aircraft Cursor",
                [this] { SetAircraftCursor(!ShowingAircraftCursor->Checked()); });
    ShowShotptWindow = AddItem(MenuControl, "ShowShotptWindow", "Show Shotpt Window", nullptr);
    PlotShotsFor = AddItem(MenuControl, "PlotShotsFor", "Plot Shots For", nullptr);
    OverlayShots = AddItem(MenuControl, "OverlayShots", "Overlay Shots", nullptr);
    ExportShotsFor = AddItem(MenuControl, "ExportShotsFor", "Export Shots for", nullptr);
    MatchFFIDToLinesItem = AddItem(MenuControl, "MatchFFIDToLines", "Match FFID to Lines",
                                   [this] { MatchFFIDToLines(); });
    for (TMenuItem* item :
         {ShowShotptWindow, PlotShotsFor, OverlayShots, ExportShotsFor, MatchFFIDToLinesItem})
        item->SetVisible(false);

    MenuScale = AddItem(bar, "MenuScale", "&Scale", nullptr);
    for (int i = 0; i < ScaleCount; ++i) {
        const std::string caption = "&" + std::to_string(i);
        TMenuItem* item = AddItem(MenuScale, ("Scale" + std::to_string(i)).c_str(), caption.c_str(),
                                  [this, i] { SetMapScale(i); });
        item->SetRadioItem(true);
        item->SetGroupIndex(2);
        // Item 5 starts checked, matching the SetMapScale(5) that CreateMap applies.
        item->SetChecked(i == 5);
    }

    MenuFlightpath = AddItem(bar, "MenuFlightpath", "Flight&path", nullptr);
    OpenFile = AddItem(MenuFlightpath, "OpenFile", "&Open File", [this] { OpenFlight(); });
    SetFlightTimesItem = AddItem(MenuFlightpath, "SetFlightTimes", "Set Flight Start/End Times",
                                 [this] { SetFlightTimes(); });
    ExtractToFlightItem = AddItem(MenuFlightpath, "ExtractToFlight", "Extract To Flight",
                                  [this] { ExtractToFlight(); });

    MenuNavPoints = AddItem(bar, "MenuNavPoints", "Nav Points", nullptr);
    LoadAndEdit =
        AddItem(MenuNavPoints, "LoadAndEdit", "Load and Edit", [this] { LoadAndEditNavPoints(); });

    MenuMapSource = AddItem(bar, "MenuMapSource", "Map Source", nullptr);
    OpenNew = AddItem(MenuMapSource, "OpenNew", "Open New", [this] { OpenNewMapSource(); });
    // The session keeps no configuration file here, and the cockpit declares
    // the alias afresh at every start, so there is nothing to save it into.
    SaveAsDefault = AddItem(MenuMapSource, "SaveAsDefault", "Save as Default", nullptr);
    SaveAsDefault->SetEnabled(false);
    SaveImageItem = AddItem(MenuMapSource, "SaveImageToFile", "Save Image To File",
                            [this] { SaveImageToFile(); });

    MenuVideo = AddItem(bar, "MenuVideo", "Video", nullptr);
    MenuVideo->SetEnabled(false);
    MenuProperties = AddItem(bar, "MenuProperties", "Properties", nullptr);
    MenuProperties->SetEnabled(false);
    SetMenu(MainMenu);
}

void TFormMap::MakeMarkers() {
    // An 8 by 8 white square outline on black, handed to the position dialog as its point icon.
    SquareMarker.SetPixelFormat(pf1bit);
    SquareMarker.SetSize(8, 8);
    TCanvas& s = *SquareMarker.Canvas();
    s.Brush.Color = clBlack;
    s.FillRect(Rect(0, 0, 8, 8));
    s.Pen.Color = clWhite;
    s.Pen.Width = 2;
    s.Polyline({{1, 1}, {7, 1}, {7, 7}, {1, 7}, {1, 1}});

    CrossMarker.SetSize(5, 5);
    TCanvas& c = *CrossMarker.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, 5, 5));
    c.Pen.Color = clLime;
    c.Pen.Width = 2;
    c.MoveTo(0, 0);
    c.LineTo(5, 5);
    c.MoveTo(4, 0);
    // A 5 by 5 lime X; the second stroke ends at (-1, 5), one pixel past its corner, just as the
    // first stroke ends at (5, 5).
    c.LineTo(-1, 5);
}

// ---------------------------------------------------------------- the map

void TFormMap::CreateMap() {
    // Does nothing once a map exists, so callers may call it freely.
    if (Map != nullptr)
        return;
    auto* map = TComponent::CreateOwned<TMap>(this);
    // The map is fully set up before Map is assigned, so a failure frees it and leaves Map null
    // for a later attempt.
    try {
        map->SetName("Map");
        map->SetParent(this);
        map->SetAlign(alClient);
        // The map's folder comes from MapAlias, which OpenNewMapSource repoints before calling
        // this again.
        map->SetMapFolder(MapAlias);
        map->SetBackMapBaseEnabled(BackmapFlag);
        map->BringToFront();
        map->SetMapCursor(crCross);
        map->OnNewSheetDelivered = [this](TObject* sender, bool& isDrawn, bool cancelDrawing) {
            PlotOverlays(sender, isDrawn, cancelDrawing);
        };
        map->SetCursorSize(CursorSize);
        map->OnMapMouseMove = [this](TObject*, TShiftState, const TGeoPoint& p) {
            MapMouseMove(p);
        };
        map->onMapMouseDown = [this](TObject*, TMouseButton button, TShiftState,
                                     const TGeoPoint& p) { MapMouseDown(button, p); };
        map->OnMapOverRun = [this](bool overrun) { labelOverrun->SetVisible(overrun); };
        map->SetCenterCursorEnabled(false);
        map->CenterOn(ViewCenter);
    } catch (...) {
        FreeComponent(map);
        throw;
    }
    Map = map;
    // This must follow the assignment, since SetMapScale calls CreateMap, which must find the map
    // already set.
    SetMapScale(5);
}

void TFormMap::FinishDrawing() {
    if (Map == nullptr)
        return;
    Map->SetDrawingASheet(true);
    // Blocks until the map reports no drawing left, with the drawing flag set around the whole
    // loop.
    while (Map->DrawingLeft())
        Map->DrawSheetAction();
    Map->SetDrawingASheet(false);
    Map->Invalidate();
}

void TFormMap::SetBackmap(bool value) {
    // The map is redrawn only when it exists and the value really changes; the flag is still kept,
    // so a map made later starts with it.
    if (Map != nullptr && Map->BackMapBaseEnabled() != value) {
        Map->SetBackMapBaseEnabled(value);
        Map->RedrawSheet();
        FinishDrawing();
    }
    BackmapFlag = value;
    IncludeBackmap->SetChecked(value);
}

void TFormMap::SetAircraftPosition(const TGeoPoint& p) {
    // With live data off, the position is dropped: the view stays put and the label keeps its old
    // text.
    if (!AcceptLiveData->Checked())
        return;
    SetViewCenter(p);
    LabelVideoFeed->SetCaption(
        Format("%s  Lati: %10.6f Longi: %11.6f Alti: %6.1f",
               FormatDateTime(TimeFormat, DayNumberToDateTime(ViewCenter.Time)), ViewCenter.Lati,
               ViewCenter.Longi, ViewCenter.Alti));
}

void TFormMap::SetAircraftVector(const TDirectionVector& v) {
    // The map is created even when live data is off; only the stored and applied direction depend
    // on the check.
    CreateMap();
    if (!AcceptLiveData->Checked())
        return;
    AircraftDirection = v;
    Map->SetDirectionVector(v);
}

void TFormMap::SetAircraftCursor(bool value) {
    ShowingAircraftCursor->SetChecked(value);
    CreateMap();
    Map->SetCenterCursorEnabled(value);
}

void TFormMap::SetMapScale(int index) {
    if (index < 0 || index >= ScaleCount)
        return;
    // The checks are set by position in the Scale menu, so item i must stay the scale with index
    // i.
    for (int i = 0; i < MenuScale->Count(); ++i)
        MenuScale->Items(i)->SetChecked(i == index);
    CreateMap();
    // Recentring and redrawing happen only on a real change of scale.
    if (Map->scale() != index) {
        Map->SetScale(static_cast<TMapScales>(index));
        Map->Recenter();
        FinishDrawing();
    }
}

void TFormMap::SetViewCenter(const TGeoPoint& p) {
    ViewCenter = p;
    CreateMap();
    Map->CenterOn(p);
    // Runs one drawing step rather than FinishDrawing, so frequent live updates do not wait for
    // every sheet.
    Map->DrawSheetAction();
    if (OnViewCenterChanged)
        OnViewCenterChanged(this, p);
}

void TFormMap::LinkToSimulator() {
    MenuControl->SetEnabled(true);
    // Only Set View Center stays usable under Control, and the file, nav-point and map-source
    // menus are switched off. A right click then opens the coordinate dialog, as MapMouseDown
    // shows.
    for (int i = 0; i < MenuControl->Count(); ++i)
        MenuControl->Items(i)->SetEnabled(MenuControl->Items(i) == SetViewCenterItem);
    for (TMenuItem* menu : {MenuFlightpath, MenuNavPoints, MenuMapSource})
        menu->SetEnabled(false);
    SimulatorLinked = true;
}

void TFormMap::SetViewCenterByDialog() {
    if (MarkPointDialog == nullptr)
        MarkPointDialog = TComponent::CreateOwned<TdlgMarkPoint>(this);
    MarkPointDialog->SetLatitude(ViewCenter.Lati);
    MarkPointDialog->SetLongitude(ViewCenter.Longi);
    if (MarkPointDialog->ShowModal() == mrOk)
        SetViewCenter({MarkPointDialog->Latitude, MarkPointDialog->Longitude, 0, 0});
}

void TFormMap::ToggleCenterIcon() {
    ShowingCenterIcon->SetChecked(!ShowingCenterIcon->Checked());
    // The icon resource is loaded once. If loading fails the icon stays empty and is tried again
    // on the next toggle, while the enabled state is applied regardless.
    if (CenterIcon.Empty() && LoadIconResource("SMLCROSS", nullptr, &CenterIcon)) {
        CreateMap();
        Map->SetCenterIcon(&CenterIcon);
    }
    CreateMap();
    Map->SetCenterIconEnabled(ShowingCenterIcon->Checked());
}

void TFormMap::ToggleClickMode(TMenuItem* item, TMenuItem* other) {
    item->SetChecked(!item->Checked());
    if (item->Checked())
        other->SetChecked(false);
}

// ---------------------------------------------------------------- mouse

std::string TFormMap::PositionText(const TGeoPoint& p) const {
    // The notation check decides the format: UTM gives zone, easting, northing and altitude;
    // otherwise latitude and longitude in decimal or degree-minute-second form.
    if (UsingUTM->Checked()) {
        double northing = 0, easting = 0;
        int32_t zone = 0;
        Converter->LatLongToUTM({p.Lati, p.Longi, p.Alti, 0}, northing, easting, false, zone);
        return Format("UTM: %d %7.0f %7.0f %.1F", zone, easting, northing, p.Alti);
    }
    if (UsingDegMinSecLLA->Checked())
        return Format("LLA %s %s %.1f", DegMinSecText(p.Lati, 'N', 'S'),
                      DegMinSecText(p.Longi, 'E', 'W'), p.Alti);
    return Format("LLA %10.6f %11.6f %.1F", p.Lati, p.Longi, p.Alti);
}

void TFormMap::MapMouseMove(const TGeoPoint& p) {
    // In either near-point mode the caption is left to GotNearPoint, so mouse moves do not
    // overwrite its result.
    if (NearPointOnPath->Checked() || DeleteNearpt->Checked())
        return;
    LabelPos->SetCaption(PositionText(p));
}

void TFormMap::MapMouseDown(TMouseButton button, const TGeoPoint& p) {
    if (button == mbLeft && NearPointOnPath->Checked()) {
        // TDoublePoint carries longitude in X and latitude in Y, the reverse of the order in
        // TGeoPoint.
        NearPoint->FindNearPoint({p.Longi, p.Lati, 0});
    } else if (button == mbLeft && DeleteNearpt->Checked()) {
        // Kept so that GotNearPoint can tell that the reply answers this delete click.
        LastDeletePoint = {p.Longi, p.Lati, 0};
        NearPoint->FindAndDeleteNearPoint(LastDeletePoint);
    } else if (button == mbRight && SimulatorLinked) {
        SetViewCenterByDialog();
    } else if (button == mbRight) {
        RunPositionDialog(&p);
    } else {
        SetViewCenter(p);
    }
}

void TFormMap::GotNearPoint(const TDoublePoint&, const TDoublePoint& nearpt, double, int32_t,
                            double gpsNow) {
    LabelPos->SetCaption(Format("%s  Lati: %10.6f Longi: %11.6f Alti: %.1F",
                                FormatDateTime(TimeFormat, DayNumberToDateTime(gpsNow)), nearpt.Y,
                                nearpt.X, nearpt.Z));
    if (Map != nullptr) {
        // The found point is marked on the map, again in latitude-then-longitude order.
        Map->SetLinePoint(nearpt.Y, nearpt.X);
        Map->Recenter();
    }
    const TDoublePoint& deleted = NearPoint->LastDeletedPoint();
    // The flight row is deleted only in delete mode, and only when the point TNearPoint last
    // deleted equals the click stored in LastDeletePoint, compared exactly.
    if (DeleteNearpt->Checked() && deleted.X == LastDeletePoint.X &&
        deleted.Y == LastDeletePoint.Y) {
        DeleteFlightRowAt(gpsNow);
        if (Map != nullptr)
            Map->RedrawSheet();
        FinishDrawing();
    }
}

// ---------------------------------------------------------------- dialogs

bool TFormMap::PreparePositionDialog(bool driveChoice) {
    // The position dialog is made once; its root starts at the program drive's KESTRIX folder.
    if (PickPositionDialog == nullptr) {
        PickPositionDialog = TComponent::CreateOwned<TFormPickPosition>(this);
        PickPositionDialog->PointList = &NavPoints;
        PickPositionDialog->PointIcon = &SquareMarker;
        PickPositionDialog->RootFolder = std::string(1, ProgramDrive) + ":\\KESTRIX";
    }
    PickPositionDialog->AreaName = LastAreaName;
    // A clicked position skips the card choice and keeps whatever root the dialog last had.
    if (!driveChoice)
        return true;
    if (KestDriveDialog == nullptr) {
        KestDriveDialog = TComponent::CreateOwned<TDialogKestDrive>(this);
        KestDriveDialog->CardFolder = "\\kestrix";
        KestDriveDialog->NavFolder = "\\kestrix\\nav";
        KestDriveDialog->SimulatorDrive = ProgramDrive;
        // The program's own drive holds a card too when it runs from one.
        KestDriveDialog->AllowSimulatorDrive = true;
    }
    // Cancel, or OK with no drive, stops here and leaves the previous root in place.
    if (KestDriveDialog->ShowModal() != mrOk || KestDriveDialog->SelectedDrive == 0)
        return false;
    // The chosen card's folder becomes the root for this and later uses of the position dialog.
    PickPositionDialog->RootFolder = std::string(1, KestDriveDialog->SelectedDrive) + ":\\kestrix";
    return true;
}

void TFormMap::RunPositionDialog(const TGeoPoint* clicked) {
    if (!PreparePositionDialog(clicked == nullptr))
        return;
    if (clicked != nullptr) {
        // A right click prefills the dialog with the clicked latitude and longitude and altitude
        // 0.
        PickPositionDialog->SetLatitude(clicked->Lati);
        PickPositionDialog->SetLongitude(clicked->Longi);
        PickPositionDialog->SetAltitude(0);
    }
    // The dialog's result is not checked; the area name and the replot happen in every case.
    PickPositionDialog->ShowModal();
    LastAreaName = PickPositionDialog->AreaName;
    if (Map != nullptr)
        Map->ReplotSheets();
    FinishDrawing();
}

void TFormMap::LoadAndEditNavPoints() {
    RunPositionDialog(nullptr);
}

void TFormMap::SetFlightTimes() {
    if (FlightBoundsDialog == nullptr)
        FlightBoundsDialog = TComponent::CreateOwned<TdlgFlightBounds>(this);
    // The chosen times are stored even without a flight data set, so a later load can use them.
    FlightBoundsDialog->SetFlightBounds(FlightStart, FlightEnd);
    if (FlightBoundsDialog->ShowModal() != mrOk)
        return;
    FlightStart = FlightBoundsDialog->Start();
    FlightEnd = FlightBoundsDialog->End();
    if (FlightDataSet == nullptr)
        return;
    LoadPath();
    if (Map != nullptr)
        Map->ReplotSheets();
    FinishDrawing();
    IncludeFlightPath->SetVisible(true);
}

// ---------------------------------------------------------------- map source and image

void TFormMap::OpenNewMapSource() {
    OpenDialog->SetFilter("mapbase folder|frames.db");
    if (!OpenDialog->Execute())
        return;
    // The folder holding the chosen frames.db file, without a trailing backslash, becomes the new
    // map folder.
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(OpenDialog->FileName()));
    TSession& session = TSession::Default();
    const std::vector<std::string> params = session.GetAliasParams(MapAlias);
    // Drops the first five characters of the alias's first parameter to get the folder to fall
    // back on; a missing or shorter parameter gives an empty string.
    const std::string previous =
        params.empty() || params[0].size() < 5 ? std::string() : params[0].substr(5);
    // The old map is freed before the alias changes, so that CreateMap builds a new one on the new
    // folder.
    if (Map != nullptr) {
        TMap* map = Map;
        Map = nullptr;
        FreeComponent(map);
    }
    session.DeleteAlias(MapAlias);
    session.AddStandardAlias(MapAlias, folder);
    try {
        CreateMap();
    } catch (...) {
        // The map comes back on the folder it had; the operator learns why
        // the new one was refused.
        session.DeleteAlias(MapAlias);
        // Restores the earlier folder and rebuilds the map on it, then rethrows the first error.
        session.AddStandardAlias(MapAlias, previous);
        CreateMap();
        FinishDrawing();
        throw;
    }
    FinishDrawing();
}

std::string TFormMap::MapImageFileName() const {
    return std::string(1, ProgramDrive) + ":\\temp\\mapImage.bmp";
}

void TFormMap::SaveImageToFile() {
    CreateMap();
    // Makes sure the temp folder on the program drive exists before the image is written there.
    ForceDirectories(std::string(1, ProgramDrive) + ":\\temp");
    Map->SaveImageToFile(MapImageFileName());
}
