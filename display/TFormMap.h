#pragma once

#include "core/TTimeWindow.h"
#include "display/MapEvents.h"
#include "display/TDirectionVector.h"
#include "display/TDoublePoint.h"
#include "display/TGeoPoint.h"
#include "display/TMapNavPoint.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TForm.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCoordConvert;
class TDialogKestDrive;
class TFormPickPosition;
class TLabel;
class TMainMenu;
class TMap;
class TMenuItem;
class TNearPoint;
class TOpenDialog;
class TPanel;
class TSheet;
class TTable;
class TdlgFlightBounds;
class TdlgMarkPoint;

class ENotARawDataFile : public Exception {
    using Exception::Exception;
};
// A request the window refuses (an extraction onto its own flight table).
class EMapWindowError : public Exception {
    using Exception::Exception;
};

using TViewCenterChangedEvent = std::function<void(TObject* Sender, const TGeoPoint& Center)>;

// The "Moving Map" window of the simulator build: one moving-map panel on the
// frames folder behind the session alias "mapclips", fed with the simulated
// aircraft's position and direction, plus desk-side tools: the mouse position
// in three notations, a recorded flight loaded from a raw-data table and
// drawn over the map, the flight's nearest point to a click (and deleting
// it), nav-point editing through the position dialog, the view centre typed
// in, a time window of a flight extracted into another raw table, the map
// saved as a bitmap and a new frames folder; behind a hidden menu entry, the
// matching of a seismic line's shots to times and flight positions. The map
// is made on first need.
// Main thread only.
class TFormMap : public TForm {
public:
    // Rows of a flight closer in time than this (a minute) are joined by a line.
    static constexpr double JoinGapDays = 1.0 / 1440;
    // Open end of a flight without recorded times.
    static constexpr double NoEnd = 1e33;
    static constexpr const char* MapAlias = "mapclips";
    // The shot-point tools' project folder: its tables lie on drive C:, the
    // files they read are first looked for on the program's drive.
    static constexpr const char* ShotDataFolder = "\\ShotPoints";

    explicit TFormMap(TComponent* owner);
    ~TFormMap() override;

    // --- called by the simulator window
    void SetAircraftPosition(const TGeoPoint& p);
    void SetAircraftVector(const TDirectionVector& v);
    void SetAircraftCursor(bool value);
    void SetMapScale(int index);
    void SetViewCenter(const TGeoPoint& p);
    // The simulator takes the window over: only "Set View Center" stays usable.
    void LinkToSimulator();
    TViewCenterChangedEvent OnViewCenterChanged;
    TKeyPressEvent OnMapKeyPress;
    TKeyEvent OnMapKeyDown;

    // --- the tools (menu actions)
    void CreateMap();
    void SetBackmap(bool value);
    void SetViewCenterByDialog();
    void OpenFlight();
    void SetFlightTimes();
    void ExtractToFlight();
    void LoadAndEditNavPoints();
    void OpenNewMapSource();
    void SaveImageToFile();
    void ToggleCenterIcon();
    // Matches an observer's log to the recorder's FFID times, and the shots
    // to positions on the loaded flight. Its menu entry is hidden.
    void MatchFFIDToLines();
    // The mouse over the map, and presses on it.
    void MapMouseMove(const TGeoPoint& p);
    void MapMouseDown(TMouseButton button, const TGeoPoint& p);
    void GotNearPoint(const TDoublePoint& thispt, const TDoublePoint& nearpt, double distance,
                      int32_t polyID, double gpsNow);
    // The map's delivery handler: the flight, then the nav points.
    void PlotOverlays(TObject* sender, bool& isDrawn, bool cancelDrawing);
    // Opens `fileName` as the flight; ENotARawDataFile when it holds no flight.
    void LoadFlightFrom(const std::string& fileName);
    void GetFlightBounds();
    void LoadPath();

    // The path of the saved map image on the program's drive.
    std::string MapImageFileName() const;
    // The position under the mouse in the chosen notation.
    std::string PositionText(const TGeoPoint& p) const;

    // --- state
    char ProgramDrive = 'c';
    bool SimulatorLinked = false;
    TGeoPoint ViewCenter{49.21, -122.69, 0, 0};
    double FlightStart = 0;
    double FlightEnd = NoEnd;
    TTable* FlightDataSet = nullptr; // RawMasterTable, RawTable or none
    int32_t CursorSize = 10;
    int64_t PlotSliceMs = 100;
    bool BackmapFlag = false;
    TMapNavPointList NavPoints;
    std::string LastAreaName;
    TDoublePoint LastDeletePoint;
    TDirectionVector AircraftDirection;

    TMap* Map = nullptr;
    TNearPoint* NearPoint = nullptr;
    std::unique_ptr<TCoordConvert> Converter;
    TBitmap SquareMarker; // 8 x 8
    TBitmap CrossMarker;  // 5 x 5
    TBitmap CenterIcon;   // empty until loaded

    // --- controls and components
    TPanel* PanelBottom = nullptr;
    TLabel* labelOverrun = nullptr;
    TLabel* LabelCursor = nullptr;
    TLabel* LabelPos = nullptr;
    TLabel* LabelVideo = nullptr;
    TLabel* LabelVideoFeed = nullptr;
    TMainMenu* MainMenu = nullptr;
    TMenuItem *MenuControl = nullptr, *AcceptLiveData = nullptr, *SetViewCenterItem = nullptr,
              *IncludeBackmap = nullptr, *UsingUTM = nullptr, *UsingDecimalLLA = nullptr,
              *UsingDegMinSecLLA = nullptr, *IncludeFlightPath = nullptr,
              *ShowingCenterIcon = nullptr, *NearPointOnPath = nullptr, *DeleteNearpt = nullptr,
              *ShowingAircraftCursor = nullptr;
    // Hidden; only "Match FFID to Lines" does anything.
    TMenuItem *ShowShotptWindow = nullptr, *PlotShotsFor = nullptr, *OverlayShots = nullptr,
              *ExportShotsFor = nullptr, *MatchFFIDToLinesItem = nullptr;
    TMenuItem* MenuScale = nullptr;
    TMenuItem *MenuFlightpath = nullptr, *OpenFile = nullptr, *SetFlightTimesItem = nullptr,
              *ExtractToFlightItem = nullptr;
    TMenuItem *MenuNavPoints = nullptr, *LoadAndEdit = nullptr;
    TMenuItem *MenuMapSource = nullptr, *OpenNew = nullptr, *SaveAsDefault = nullptr,
              *SaveImageItem = nullptr;
    TMenuItem *MenuVideo = nullptr, *MenuProperties = nullptr;
    TTable* RawTable = nullptr;
    TTable* RawMasterTable = nullptr;
    TTable* ExtractTable = nullptr;
    TOpenDialog* OpenDialog = nullptr;
    TdlgMarkPoint* MarkPointDialog = nullptr;
    TFormPickPosition* PickPositionDialog = nullptr;
    TDialogKestDrive* KestDriveDialog = nullptr;
    TdlgFlightBounds* FlightBoundsDialog = nullptr;

private:
    // One flight row as the overlay pass draws it.
    struct TFlightRow {
        double GPSNow = 0;
        double Lati = 0;
        double Longi = 0;
        int32_t PointType = 0;
        int32_t Status = 0;
    };
    struct TPassState {
        bool InProgress = false;
        bool Done = false;
        size_t Next = 0;
    };

    void BuildWindow();
    void BuildMenu();
    TMenuItem* AddItem(TMenuItem* parent, const char* name, const char* caption,
                       std::function<void()> action);
    void MakeMarkers();
    // Draws the map's sheets to the end: the window has no timer of its own
    // to draw them step by step, and a map left half drawn after an edit
    // would stay so until the next move.
    void FinishDrawing();
    void ToggleClickMode(TMenuItem* item, TMenuItem* other);
    bool TryOpenFlight(TTable& table, const std::string& folder, const std::string& name,
                       bool master);
    void CloseFlightTable(TTable& table);
    void DeleteFlightRowAt(double gpsNow);
    // The flight's time window: from the last fix at or before `first` to
    // just past the first fix at or after `last`, so that the path covers
    // every time in between.
    void SetFlightTimesAround(double first, double last);
    // The flight's position at `time` (X longitude, Y latitude, Z altitude);
    // every coordinate NoPosition when the path does not cover it.
    TDoublePoint FlightPositionAt(double time);
    // Prepares the position dialog; false when the drive choice was cancelled.
    bool PreparePositionDialog(bool driveChoice);
    void RunPositionDialog(const TGeoPoint* clicked);
    void ReadFlightRows();
    bool FlightPass(TSheet& sheet, const TTimeWindow& slice);
    bool NavPointPass(TSheet& sheet, const TTimeWindow& slice);
    bool DrawMarker(TSheet& sheet, double lat, double lon, const TBitmap& marker);
    bool DrawLine(TSheet& sheet, double lat, double lon, TColor color);

    TPassState FlightState;
    TPassState NavState;
    std::vector<TFlightRow> FlightRows;
    double LastPlotted = 0;
    std::vector<TMapNavPoint> NavSnapshot;
};
