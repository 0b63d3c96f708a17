/*
 * Tests the map window (TFormMap) by driving it through the scripted screen, with every dialog
 * answer queued on Screen().Script() before the click that opens the dialog. The fixture registers
 * the map alias, switches the background map on, makes the D: folders in the sandbox and shows a
 * window whose program drive is 'd'. Helpers write Paradox raw-data tables and load them through
 * the Open item, let the map finish drawing, press at map pixels and turn positions into pixels.
 * The shot-point fixture adds dBase input files, captures ShowMessage texts and moves a test clock
 * from a second thread.
 */
#include "DBaseFiles.h"
#include "MapFixture.h"
#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"
#include "display/TDialogKestDrive.h"
#include "display/TFormMap.h"
#include "display/TFormPickPosition.h"
#include "display/TMap.h"
#include "display/TMapTopPaintbox.h"
#include "display/TNearPoint.h"
#include "display/TSheet.h"
#include "display/TShotPointMatcher.h"
#include "display/TdlgFlightBounds.h"
#include "display/TdlgMarkPoint.h"
#include "display/Tframeserver.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TDateTimePicker.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMenuItem.h"
#include "platform/gui/TOpenDialog.h"
#include "platform/gui/TScreen.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/TDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace displaytest;

namespace {

// Time of the flight's first fix; every row time in these tests is an offset from it.
const double T0 = EncodeDateTime(2024, 5, 17, 10, 0, 0, 0);
// Date-time values count days, so one second is 1/86400; T0 + 10 * kWindowSecond is 10:00:10.
constexpr double kWindowSecond = 1.0 / 86400;

// One fix to write. A GPSNow of 0 marks an unused row: WriteRawTable leaves its time blank and its
// Filled flag false.
struct RawRow {
    double GPSNow, Lati, Longi;
    int PointType = 0;
    int Status = 0;
};

class MapWindowTest : public MapFixture {
protected:
    // Clears any queued dialog answers before the window exists, then registers the alias and
    // folders the window and its loaders use.
    MapWindowTest() {
        Screen().Script().Clear();
        // The map source test checks that the alias still points here after a failed switch.
        TSession::Default().AddStandardAlias(TFormMap::MapAlias, "D:\\kestrix\\map");
        BagConstants().BACKGROUNDMAP_IS_ENABLED = true;
        sandbox.MakeFolder("D/Kestrix/Raw");
        sandbox.MakeFolder("D/Kestrix/flt1");
        window = std::make_unique<TFormMap>(nullptr);
        // The right-click test expects the pick dialog's RootFolder to start with this lower-case
        // "d:".
        window->ProgramDrive = 'd';
        window->Show();
    }
    // Destroys the window before the alias it was opened on is deleted.
    ~MapWindowTest() override {
        window.reset();
        TSession::Default().DeleteAlias(TFormMap::MapAlias);
        Screen().Script().Clear();
    }

    // A raw-data table (or a master table, with MachineID first) in a folder of D:.
    static void WriteRawTable(const std::string& folder, const std::vector<RawRow>& rows,
                              bool master = false) {
        // The table is created in D:\Kestrix\<folder>, so the folder must already exist.
        TTable t(nullptr);
        t.SetDatabaseName("D:\\Kestrix\\" + folder);
        t.SetTableName("RAWDATA.DB");
        // A master table puts MachineID first and keys on MachineID;RawID; a plain one keys on
        // RawID alone.
        if (master)
            t.FieldDefs().Add("MachineID", ftInteger);
        t.FieldDefs().Add("RawID", ftInteger, 0, !master);
        // The master variant stores the time as a plain number rather than a date-time.
        t.FieldDefs().Add("GPSNow", master ? ftFloat : ftDateTime);
        for (const char* name : {"Lati", "Longi", "Alti"})
            t.FieldDefs().Add(name, ftFloat);
        t.FieldDefs().Add("PointType", ftInteger);
        for (const char* name : {"LatiSD", "LongiSD", "AltiSD"})
            t.FieldDefs().Add(name, ftFloat);
        t.FieldDefs().Add("Status", ftInteger);
        t.FieldDefs().Add("Filled", ftBoolean);
        t.IndexDefs().Add("", master ? "MachineID;RawID" : "RawID", ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        // RawIDs run from 1 in row order, and every master row gets MachineID 7.
        int id = 1;
        for (const RawRow& r : rows) {
            t.Append();
            if (master)
                t.FieldByName("MachineID").SetAsInteger(7);
            t.FieldByName("RawID").SetAsInteger(id++);
            // An untimed row keeps a blank GPSNow, so loaders see it as unused.
            if (r.GPSNow != 0)
                t.FieldByName("GPSNow").SetAsFloat(r.GPSNow);
            t.FieldByName("Lati").SetAsFloat(r.Lati);
            t.FieldByName("Longi").SetAsFloat(r.Longi);
            t.FieldByName("Alti").SetAsFloat(100);
            t.FieldByName("PointType").SetAsInteger(r.PointType);
            t.FieldByName("Status").SetAsInteger(r.Status);
            t.FieldByName("Filled").SetAsBoolean(r.GPSNow != 0);
            t.Post();
        }
    }
    // Reads back GPSNow of each row in table order. The tests use it to count rows and to find a
    // time.
    static std::vector<double> StoredTimes(const std::string& folder) {
        TTable t(nullptr);
        t.SetDatabaseName("D:\\Kestrix\\" + folder);
        t.SetTableName("RAWDATA.DB");
        t.Open();
        std::vector<double> times;
        for (t.First(); !t.Eof(); t.Next())
            times.push_back(t.FieldByName("GPSNow").AsFloat());
        return times;
    }

    // Two passes east of Home, a minute and more apart, and the store's unused rows.
    static std::vector<RawRow> Flight() {
        std::vector<RawRow> rows;
        for (int i = 0; i < 6; ++i) {
            const TGeoPoint p = Shifted(Home, -100 + 30 * i, 30 + 4 * i);
            rows.push_back({T0 + i * 10 * kWindowSecond, p.Lati, p.Longi, i == 3 ? 1 : 0, 0});
        }
        for (int i = 0; i < 4; ++i) {
            const TGeoPoint p = Shifted(Home, 80 - 40 * i, -40 - 10 * i);
            rows.push_back({T0 + (200 + i * 15) * kWindowSecond, p.Lati, p.Longi, 0, 1});
        }
        rows.push_back({0, 0, 0});
        rows.push_back({0, 0, 0});
        return rows;
    }

    // The answer must be queued first because the Open item takes its file name from the open
    // dialog.
    void LoadFlight(const std::string& folder = "Raw") {
        Screen().Script().AnswerOpenDialog("D:\\Kestrix\\" + folder + "\\RAWDATA.DB");
        window->OpenFile->Click();
    }

    // Runs at most 20 draw passes and stops once the sheet is shown with no child pending. It
    // returns without failing if the map has not settled by then.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            TSheet* sheet = window->Map->Sheet();
            if (sheet->Child() == nullptr && sheet->Shown())
                return;
            window->Map->DrawSheetAction();
        }
    }

    // A press on the map at a pixel of the map.
    void PressMap(TMouseButton button, int x, int y) {
        const TPoint at = window->Map->FormOrigin();
        window->DispatchMouseDown(button, 0, at.X + x, at.Y + y);
        window->DispatchMouseUp(button, 0, at.X + x, at.Y + y);
    }
    // The map pixel of a position, on the current view.
    TPoint PixelOf(double lat, double lon) {
        // Maps the view's bounds linearly onto 0..Right and 0..Bottom. Rows count down from North,
        // so latitude is reversed. A longitude midway between West and East lands on Right / 2.
        const TSheetBounds& v = window->Map->Layer()->LayerView();
        return {static_cast<int>(std::lround((lon - v.West) * v.Right / (v.East - v.West))),
                static_cast<int>(std::lround((v.North - lat) * v.Bottom / (v.North - v.South)))};
    }

    // Created in the constructor and destroyed first in the destructor.
    std::unique_ptr<TFormMap> window;
};

} // namespace

// The map is created by the first aircraft vector. While live data is taken, each position
// re-centres and redraws it and rewrites the video label. The space key is not passed on and
// leaves AcceptLiveData unchecked. After that, neither the position nor the vector changes
// anything.
TEST_F(MapWindowTest, FollowsTheSimulatorOnlyWhileTakingLiveData) {
    std::vector<TGeoPoint> centres;
    window->OnViewCenterChanged = [&](TObject*, const TGeoPoint& c) { centres.push_back(c); };
    std::vector<int> keys;
    window->OnMapKeyPress = [&](TObject*, char& key) { keys.push_back(key); };
    window->OnMapKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(-key); };
    // Registered handlers count one centre change per accepted position.
    EXPECT_EQ(window->Map, nullptr);

    window->SetAircraftVector(TDirectionVector::FromAngle(90));
    ASSERT_NE(window->Map, nullptr);
    EXPECT_FALSE(window->Map->CenterCursorEnabled());
    const TGeoPoint p = Shifted(Home, 40, 20);
    window->SetAircraftPosition({p.Lati, p.Longi, 321.5, T0});
    EXPECT_EQ(window->Map->ViewCenter().Lati, p.Lati);
    EXPECT_TRUE(window->Map->Sheet()->Shown()); // drawn at once
    EXPECT_EQ(
        window->LabelVideoFeed->Caption(),
        Format("2024/05/17 10:00:00  Lati: %10.6f Longi: %11.6f Alti:  321.5", p.Lati, p.Longi));
    ASSERT_EQ(centres.size(), 1u);

    // The key-down is reported as negative so the handler order can be checked: down 'A', then
    // press 'a'.
    window->DispatchKeyDown('A', 0);
    window->DispatchKeyPress('a');
    window->DispatchKeyPress(' ');
    EXPECT_FALSE(window->AcceptLiveData->Checked());
    EXPECT_EQ(keys, (std::vector<int>{-'A', 'a'}));
    const std::string label = window->LabelVideoFeed->Caption();
    window->SetAircraftPosition(Home);
    window->SetAircraftVector(TDirectionVector::FromAngle(180));
    EXPECT_EQ(window->Map->ViewCenter().Lati, p.Lati);
    EXPECT_EQ(window->LabelVideoFeed->Caption(), label);
    // An angle of 90 gives X of 1, so X still being 1 shows that the 180 vector was dropped.
    EXPECT_NEAR(window->AircraftDirection.X, 1, 1e-12);
    EXPECT_EQ(centres.size(), 1u);

    // Scale entries: outside 0..8 nothing; the current one only moves the check.
    window->SetMapScale(9);
    window->SetMapScale(-1);
    EXPECT_EQ(window->Map->scale(), 5);
    EXPECT_TRUE(window->MenuScale->Items(5)->Checked());
    window->MenuScale->Items(6)->Click();
    EXPECT_EQ(window->Map->scale(), 6);
    EXPECT_FALSE(window->MenuScale->Items(5)->Checked());
    EXPECT_TRUE(window->MenuScale->Items(6)->Checked());

    // Linking to the simulator enables setting the centre by hand and locks out live data and the
    // map source menu.
    window->LinkToSimulator();
    EXPECT_TRUE(window->SetViewCenterItem->Enabled());
    EXPECT_FALSE(window->AcceptLiveData->Enabled());
    EXPECT_FALSE(window->MenuMapSource->Enabled());
}

// Loading reads the table and closes it again. The flight spans T0 to just after the 245 s fix,
// and the view starts at the first fix's time. The picture with path and nav point is compared
// against a stored image.
TEST_F(MapWindowTest, DrawsARecordedFlightWithItsGapsAndNavPoints) {
    WriteRawTable("Raw", Flight());
    LoadFlight();
    EXPECT_EQ(window->FlightDataSet, window->RawTable);
    EXPECT_TRUE(window->IncludeFlightPath->Visible());
    EXPECT_FALSE(window->RawTable->Active());
    EXPECT_DOUBLE_EQ(window->FlightStart, T0);
    EXPECT_NEAR(window->FlightEnd, T0 + 245 * kWindowSecond,
                0.002 * kWindowSecond);               // just after the last fix
    // 9 segments come from the 10 timed fixes.
    EXPECT_EQ(window->NearPoint->SegmentCount(), 9u); // the unused rows add none
    EXPECT_DOUBLE_EQ(window->ViewCenter.Time, T0);    // the flight's first fix

    const TGeoPoint navAt = Shifted(Home, 120, 70);
    window->NavPoints.insert({navAt.Lati, navAt.Longi, 0, clRed, nullptr});
    window->SetViewCenter(Home);
    Settle();
    TBitmap shot;
    window->RenderClient(shot);
    EXPECT_EQ(CompareWithGolden(shot, "mapwindow_flight.png"), 0);

    // Without the flight only the nav point is left on the map.
    window->IncludeFlightPath->Click();
    Settle();
    TBitmap without;
    window->RenderClient(without);
    EXPECT_GT(DifferentPixels(shot, without), 0);
    TBitmap view;
    window->Map->Sheet()->CopyViewTo(view);
    const TPoint nav = PixelOf(navAt.Lati, navAt.Longi);
    EXPECT_EQ(view.Canvas()->Pixel(nav.X - 4, nav.Y - 4), clWhite);
}

// A table named RAWDATA.DB without the raw fields is refused with ENotARawDataFile. Nothing of it
// is kept: no data set, an empty database name and a hidden path item. A 3000-byte file of junk
// bytes is refused too.
TEST_F(MapWindowTest, OnlyRawDataTablesAreFlights) {
    TTable other(nullptr);
    other.SetDatabaseName("D:\\Kestrix\\flt1");
    other.SetTableName("RAWDATA.DB");
    other.FieldDefs().Add("Name", ftString, 20);
    other.CreateTable();
    Screen().Script().AnswerOpenDialog(std::string("D:\\Kestrix\\flt1\\RAWDATA.DB"));
    try {
        window->OpenFile->Click();
        FAIL() << "taken as a flight";
    } catch (const ENotARawDataFile& e) {
        EXPECT_EQ(e.Message(), "The selected file is not a table containing flight data");
    }
    EXPECT_EQ(window->FlightDataSet, nullptr);
    EXPECT_EQ(window->RawTable->DatabaseName(), "");
    EXPECT_FALSE(window->IncludeFlightPath->Visible());
    // The junk file takes the place of the raw table's file in the Raw folder.
    sandbox.MakeFile("D/Kestrix/Raw/RAWDATA.DB", std::string(3000, '\x7f'));
    EXPECT_THROW(LoadFlight(), ENotARawDataFile);

    // A master table (machine and time as a number) is a flight too; a store
    // without any time is open-ended.
    WriteRawTable("Raw", Flight(), true);
    LoadFlight();
    EXPECT_EQ(window->FlightDataSet, window->RawMasterTable);
    EXPECT_EQ(window->NearPoint->SegmentCount(), 9u);
    // Two rows with GPSNow 0 and positions (1,1) and (1,2): no timed fix, so the start is 0, the
    // end is NoEnd and there are no segments.
    WriteRawTable("flt1", {{0, 1, 1}, {0, 1, 2}});
    LoadFlight("flt1");
    EXPECT_EQ(window->FlightStart, 0);
    EXPECT_EQ(window->FlightEnd, TFormMap::NoEnd);
    EXPECT_EQ(window->NearPoint->SegmentCount(), 0u);
}

// In near-point mode, a click finds the nearest fix and shows its time without moving the map. In
// delete mode, the nearest fix's row is removed from the stored table. With neither mode on, the
// click re-centres the map.
TEST_F(MapWindowTest, ClicksFindAndDeleteTheNearestFix) {
    WriteRawTable("Raw", Flight());
    LoadFlight();
    window->SetViewCenter(Home);
    Settle();
    const std::vector<RawRow> rows = Flight();

    window->NearPointOnPath->Click();
    // Fix 2 is at 10:00:20, so the label starts with that date and minute.
    const TPoint near = PixelOf(rows[2].Lati, rows[2].Longi);
    PressMap(mbLeft, near.X + 1, near.Y + 1);
    EXPECT_EQ(window->LabelPos->Caption().substr(0, 17), "2024/05/17 10:00:");
    EXPECT_EQ(window->Map->ViewCenter().Lati, Home.Lati); // a search does not move the map

    // A click beyond the start of the second pass finds that fix itself, which goes.
    window->DeleteNearpt->Click();
    EXPECT_FALSE(window->NearPointOnPath->Checked());
    // Fix 6 is the second pass's first fix (200 s). The press is 10 px east and 2 px north of it,
    // yet it is still the nearest fix.
    const TPoint fix = PixelOf(rows[6].Lati, rows[6].Longi);
    PressMap(mbLeft, fix.X + 10, fix.Y - 2);
    const std::vector<double> times = StoredTimes("Raw");
    // One row fewer (11 of 12), and no remaining row has fix 6's time.
    EXPECT_EQ(times.size(), rows.size() - 1);
    EXPECT_EQ(std::count_if(times.begin(), times.end(),
                            [&](double t) { return std::fabs(t - rows[6].GPSNow) < 1e-7; }),
              0);

    // With neither mode a press moves the map there.
    window->DeleteNearpt->Click();
    PressMap(mbLeft, window->Map->Width() / 2 + 50, window->Map->Height() / 2);
    // The test expects 50 px east of centre to equal Shifted(Home, 50, 0), within a pixel's worth
    // of longitude.
    EXPECT_NEAR(window->Map->ViewCenter().Longi, Shifted(Home, 50, 0).Longi, 4e-4); // a pixel
}

// Setting a time window limits the path, and Extract copies the fixes inside the window into
// another raw table. The three earlier rows of flt1 are not in the result.
TEST_F(MapWindowTest, ExtractsTheChosenTimeWindowIntoAnotherRawTable) {
    WriteRawTable("Raw", Flight());
    // Three rows timed before T0. The copy ends with 4 rows, so none of these three are kept.
    WriteRawTable("flt1", {{T0 - 1, 1, 1}, {T0 - 2, 1, 1}, {T0 - 3, 1, 1}});
    LoadFlight();

    // The window runs from the third fix up to the second pass.
    Screen().Script().OnNextModal([](TForm& form) {
        auto& dlg = dynamic_cast<TdlgFlightBounds&>(form);
        EXPECT_TRUE(dlg.OKBtn->Enabled());
        // From 20 s to 100 s: fixes 2 to 5 (20..50 s) fall inside, because the second pass begins
        // at 200 s.
        dlg.StartTime->SetDateTime(T0 + 20 * kWindowSecond);
        dlg.EndTime->SetDateTime(T0 + 100 * kWindowSecond);
        dlg.PickerChange();
        dlg.OKBtn->Click();
    });
    window->SetFlightTimesItem->Click();
    EXPECT_NEAR(window->FlightStart, T0 + 20 * kWindowSecond, 1e-9);
    EXPECT_NEAR(window->FlightEnd, T0 + 100 * kWindowSecond, 1e-9);
    // Four fixes give 3 segments.
    EXPECT_EQ(window->NearPoint->SegmentCount(), 3u);

    Screen().Script().AnswerOpenDialog(std::string("D:\\Kestrix\\flt1\\RAWDATA.DB"));
    window->ExtractToFlightItem->Click();
    const std::vector<double> copied = StoredTimes("flt1");
    ASSERT_EQ(copied.size(), 4u);
    EXPECT_NEAR(copied.front(), T0 + 20 * kWindowSecond, 1e-9);
    EXPECT_NEAR(copied.back(), T0 + 50 * kWindowSecond, 1e-9);
    EXPECT_FALSE(window->ExtractTable->Active());

    // Its own table and a table of another kind are refused untouched.
    Screen().Script().AnswerOpenDialog(std::string("D:\\Kestrix\\Raw\\rawdata.db"));
    EXPECT_THROW(window->ExtractToFlightItem->Click(), EMapWindowError);
    EXPECT_EQ(StoredTimes("Raw").size(), Flight().size());
    sandbox.MakeFolder("D/Kestrix/other");
    TTable other(nullptr);
    other.SetDatabaseName("D:\\Kestrix\\other");
    other.SetTableName("RAWDATA.DB");
    other.FieldDefs().Add("Name", ftString, 20);
    other.CreateTable();
    other.Open();
    other.AppendRecord({std::string("keep")});
    other.Close();
    Screen().Script().AnswerOpenDialog(std::string("D:\\Kestrix\\other\\RAWDATA.DB"));
    // A RAWDATA.DB of another layout is refused, and its single record is still there.
    EXPECT_THROW(window->ExtractToFlightItem->Click(), EMapWindowError);
    other.Open();
    EXPECT_EQ(other.RecordCount(), 1);
}

// The bag tables are built from the schema file under D:\KESTRIX with one area, id 5, named
// "Ridge". A right click opens the position picker at the clicked place. Adding BASE there makes
// one nav point with the square marker and redraws the map at once. Load and Edit asks for a drive
// first.
TEST_F(MapWindowTest, RightClickEditsNavPointsOfTheCard) {
    sandbox.MakeFolder("D/KESTRIX");
    MakeMissingTables(TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/bagtables.txt"),
                      "D:\\KESTRIX");
    TTable areas(nullptr);
    areas.SetDatabaseName("D:\\KESTRIX\\BAGS");
    areas.SetTableName("AREAS.DB");
    areas.Open();
    // Fields in AREAS.DB order; the name is what the picker reports as AreaName.
    areas.AppendRecord({5, std::string("Ridge"), 0.0, 0.0});
    areas.Close();
    window->SetViewCenter(Home);
    Settle();

    // A right click opens the position dialog at the clicked place.
    const TGeoPoint clicked = Shifted(Home, 60, -30);
    Screen().Script().OnNextModal([&](TForm& form) {
        auto& dlg = dynamic_cast<TFormPickPosition&>(form);
        EXPECT_EQ(dlg.RootFolder, "d:\\KESTRIX");
        EXPECT_EQ(dlg.AreaName, "Ridge");
        EXPECT_NEAR(dlg.Latitude(), clicked.Lati, 4e-4); // to the pixel
        EXPECT_NEAR(dlg.Longitude(), clicked.Longi, 4e-4);
        dlg.EditPointName->SetText("BASE");
        dlg.ButtonAddNew->Click();
        dlg.OKBtn->Click();
    });
    const TPoint at = PixelOf(clicked.Lati, clicked.Longi);
    PressMap(mbRight, at.X, at.Y);
    EXPECT_EQ(window->LastAreaName, "Ridge");
    ASSERT_EQ(window->NavPoints.size(), 1u);
    EXPECT_EQ(window->NavPoints.begin()->Marker, &window->SquareMarker);
    // The map is drawn again at once, with the new point on it.
    EXPECT_TRUE(window->Map->Sheet()->Shown());
    EXPECT_FALSE(window->Map->Layer()->IndicatingDrawing());
    TBitmap view;
    window->Map->Sheet()->CopyViewTo(view);
    // White 4 px up and 4 px left of the click is the outline of the new marker.
    EXPECT_EQ(view.Canvas()->Pixel(at.X - 4, at.Y - 4), clWhite); // its marker's outline

    // "Load and Edit" asks for the card's drive first; Cancel ends it there.
    Screen().Script().OnNextModal([](TForm& form) {
        auto& drives = dynamic_cast<TDialogKestDrive&>(form);
        drives.CancelBtn->Click();
    });
    window->LoadAndEdit->Click();
    Screen().Script().OnNextModal([](TForm& form) {
        auto& drives = dynamic_cast<TDialogKestDrive&>(form);
        drives.ComboBoxDrives->DropDown();
        const int d = drives.ComboBoxDrives->Items().IndexOf("Drive D:");
        EXPECT_GE(d, 0);
        // Cancel is clicked if "Drive D:" is missing, so the dialog is closed either way and only
        // the EXPECT fails.
        drives.ComboBoxDrives->SelectByUser(d);
        (d >= 0 ? drives.OKBtn : drives.CancelBtn)->Click();
    });
    Screen().Script().OnNextModal([](TForm& form) {
        auto& dlg = dynamic_cast<TFormPickPosition&>(form);
        EXPECT_EQ(dlg.RootFolder, "d:\\kestrix");
        // The one base is BASE, added by the right click above.
        EXPECT_EQ(dlg.BasesList->Items().Count(), 1);
        dlg.CancelBtn->Click();
    });
    window->LoadAndEdit->Click();

    // Linked to the simulator, a right click sets the view centre instead.
    window->LinkToSimulator();
    Screen().Script().OnNextModal([](TForm& form) {
        auto& dlg = dynamic_cast<TdlgMarkPoint&>(form);
        dlg.SetLatitude(49.25);
        dlg.SetLongitude(-122.75);
        dlg.OKBtn->Click();
    });
    PressMap(mbRight, 10, 10);
    EXPECT_DOUBLE_EQ(window->Map->ViewCenter().Lati, 49.25);
    EXPECT_DOUBLE_EQ(window->Map->ViewCenter().Longi, -122.75);
}

// PositionText follows the chosen notation. Checking one item unchecks the others.
TEST_F(MapWindowTest, MousePositionInTheChosenNotation) {
    const TGeoPoint p{49.21, -122.69, 0, 0};
    EXPECT_EQ(window->PositionText(p), "LLA  49.210000 -122.690000 0.0");
    window->UsingDegMinSecLLA->Click();
    EXPECT_TRUE(window->UsingDegMinSecLLA->Checked());
    EXPECT_FALSE(window->UsingDecimalLLA->Checked());
    // 0.21 degrees is 12.6 minutes: 12 m and 0.6 × 60 = 36 s. 0.69 degrees is 41.4 minutes: 41 m
    // 24 s. A negative longitude is shown as W.
    EXPECT_EQ(window->PositionText(p), "LLA N 049d 12m 36.00s W 122d 41m 24.00s 0.0");
    // Altitude takes one decimal, so 12.34 becomes 12.3, and a negative latitude shows as S.
    EXPECT_EQ(window->PositionText({-0.5, 0.25, 12.34, 0}),
              "LLA S 000d 30m  0.00s E 000d 15m  0.00s 12.3");
    window->UsingUTM->Click();
    int zone = 0;
    double easting = 0, northing = 0, alt = 0;
    ASSERT_EQ(std::sscanf(window->PositionText(p).c_str(), "UTM: %d %lf %lf %lf", &zone, &easting,
                          &northing, &alt),
              4);
    // Longitude -122.69 gives zone floor((−122.69 + 180) / 6) + 1 = 10.
    EXPECT_EQ(zone, 10);
    EXPECT_NEAR(easting, 522500, 2000);
    EXPECT_NEAR(northing, 5450800, 3000);

    // The label follows the mouse unless a click mode is on.
    window->CreateMap();
    window->UsingDecimalLLA->Click();
    const TPoint at = window->Map->FormOrigin();
    window->DispatchMouseMove(0, at.X + window->Map->Width() / 2, at.Y + window->Map->Height() / 2);
    const std::string shown = window->PositionText(window->Map->Layer()->MousePosition());
    EXPECT_EQ(window->LabelPos->Caption(), shown);
    EXPECT_EQ(shown.substr(0, 14), "LLA  49.210000");
    // With a click mode on, moving the mouse leaves the label as it was.
    window->NearPointOnPath->Click();
    window->DispatchMouseMove(0, at.X, at.Y);
    EXPECT_EQ(window->LabelPos->Caption(), shown);
}

// If the chosen folder has no frame table, OpenNew throws EFrameTableOpenFail and puts the alias
// back on the old path, and the map and sheet remain. A folder with frames moves the alias there,
// and the frame server reads through the alias.
TEST_F(MapWindowTest, NewMapSourceFallsBackWhenItHasNoFrames) {
    window->SetViewCenter(Home);
    sandbox.MakeFolder("D/maps/empty");
    Screen().Script().AnswerOpenDialog(std::string("D:\\maps\\empty\\frames.db"));
    EXPECT_THROW(window->OpenNew->Click(), EFrameTableOpenFail);
    EXPECT_EQ(TSession::Default().AliasPath(TFormMap::MapAlias), "D:\\kestrix\\map");
    ASSERT_NE(window->Map, nullptr);
    EXPECT_NE(window->Map->Sheet(), nullptr);

    sandbox.MakeFolder("D/maps/other");
    maptest::WriteFramesAround(sandbox.Native("D/maps/other"), Home, 0.01);
    Screen().Script().AnswerOpenDialog(std::string("D:\\maps\\other\\frames.db"));
    window->OpenNew->Click();
    EXPECT_EQ(TSession::Default().AliasPath(TFormMap::MapAlias), "D:\\maps\\other");
    EXPECT_EQ(window->Map->FrameServer()->mapFramebase(), TFormMap::MapAlias);
    EXPECT_FALSE(window->SaveAsDefault->Enabled());
}

// Saving writes d:\temp\mapImage.bmp, and the file's pixels and width match the sheet's current
// view.
TEST_F(MapWindowTest, SavesTheVisibleMapAsABitmap) {
    window->SetViewCenter(Home);
    Settle();
    // No "SMLCROSS" among the program's icons: switching the icon on draws nothing.
    window->ShowingCenterIcon->Click();
    EXPECT_TRUE(window->Map->centerIconEnabled());
    EXPECT_TRUE(window->CenterIcon.Empty());
    window->SaveImageItem->Click();
    EXPECT_EQ(window->MapImageFileName(), "d:\\temp\\mapImage.bmp");
    TBitmap saved;
    saved.LoadFromFile("D:\\temp\\mapImage.bmp");
    TBitmap view;
    window->Map->Sheet()->CopyViewTo(view);
    EXPECT_EQ(DifferentPixels(saved, view), 0);
    EXPECT_EQ(saved.Width(), window->Map->Width());
}

// ---------------------------------------------------------------- shot points

namespace {

// The recorder's FFID times and the observer's log, as dBase files on D:.
class ShotPointWindowTest : public MapWindowTest {
protected:
    // Runs after the base constructor, so the window already exists. Each ShowMessage text is
    // recorded in order instead of being shown.
    void SetUp() override {
        SKIP_WITHOUT_DBASE_TOOLS();
        globals->ShowMessageHook = [this](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            shown.push_back(FormatArgs(format, args));
        };
        sandbox.MakeFolder("D/ShotPoints");
    }
    // All cells are written as text in the listed column order: the times file holds FFID and
    // day/hour/minute/second, and the log holds shot point and FFID.
    void WriteFiles(const std::vector<std::vector<std::string>>& times,
                    const std::vector<std::vector<std::string>>& log) {
        dbasefiles::Write(sandbox.Native("D/ShotPoints/FFID.DBF"),
                          {"FFID", "DAY", "HOUR", "MINUTE", "SECOND"}, times);
        dbasefiles::Write(sandbox.Native("D/ShotPoints/OBSLOG.DBF"), {"SHOTPT", "FFID"}, log);
    }
    // Runs "Match FFID to Lines" with these answers to its four questions,
    // moving the clock through the notice of unmatched shots.
    void Match(const std::string& year, const std::string& description) {
        Screen().Script().AnswerOpenDialog(std::string("D:\\ShotPoints\\FFID.DBF"));
        Screen().Script().AnswerInput(year);
        Screen().Script().AnswerOpenDialog(std::string("D:\\ShotPoints\\OBSLOG.DBF"));
        Screen().Script().AnswerInput(description);
        std::thread notice([this] {
            if (expectNotice) {
                clock.WaitForTimedWaiters(1);
                clock.Advance(5000);
            }
        });
        try {
            window->MatchFFIDToLinesItem->Click();
        } catch (...) {
            notice.join();
            throw;
        }
        notice.join();
    }
    // Reads C:\ShotPoints\ShotPtInfo.DB in table order as rows of seven numbers: description id,
    // shot point, FFID, time, latitude, longitude, altitude.
    static std::vector<std::vector<double>> Shots() {
        TTable t(nullptr);
        t.SetDatabaseName("C:\\ShotPoints");
        t.SetTableName("ShotPtInfo.DB");
        t.Open();
        std::vector<std::vector<double>> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            rows.emplace_back();
            for (const char* name : {"DescID", "SHOTPT", "FFID", "GPSNOW", "LATI", "LONGI", "ALTI"})
                rows.back().push_back(t.FieldByName(name).AsFloat());
        }
        return rows;
    }

    std::vector<std::string> shown;
    // When false, the helper thread returns at once; tests set it for runs that end before any
    // timed wait.
    bool expectNotice = true;
};

} // namespace

// 17 May 2024 is day 138; the recorder's clock runs 6:56:42 behind the fixes,
// so 3:03:23 on its clock is 10:00:05, between the flight's first two fixes.
TEST_F(ShotPointWindowTest, MatchesAnObserversLogToShotTimesAndFlightPositions) {
    // Before a flight is loaded, six of the control menu items are hidden.
    std::vector<std::string> hidden;
    for (int i = 0; i < window->MenuControl->Count(); ++i)
        if (!window->MenuControl->Items(i)->Visible())
            hidden.push_back(window->MenuControl->Items(i)->Caption());
    EXPECT_EQ(hidden, (std::vector<std::string>{"Include &FlightPath", "Show Shotpt Window",
                                                "Plot Shots For", "Overlay Shots",
                                                "Export Shots for", "Match FFID to Lines"}));

    const std::vector<RawRow> flight = Flight();
    WriteRawTable("Raw", flight);
    LoadFlight();
    WriteFiles({{"11", "138", "3", "3", "23"},
                {"12", "138", "3", "3", "38"},
                {"13", "138", "3", "4", "3"},
                {"14", "138", "3", "19", "58"}},
               {{"101", "11"}, {"102", "12"}, {"103", "99"}, {"104", "13"}, {"105", "14"}});
    Match("2024", "Line 7 east");

    EXPECT_EQ(window->OpenDialog->Filter(), "DBase files|*.dbf");
    EXPECT_EQ(window->OpenDialog->InitialDir(), "d:\\ShotPoints");
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Matching Obs log FFIDs to Line Numbers",
                         "1 unmatched FFIDs from Obs logs in FFID Times table",
                         "Matching ShotPts to Times", "Matching ShotPts to Positions",
                         "Done Completing Shotpt Table for this Obs log"}));
    TTable descriptions(nullptr);
    descriptions.SetDatabaseName("C:\\ShotPoints");
    descriptions.SetTableName("LineFileDescription");
    descriptions.Open();
    ASSERT_EQ(descriptions.RecordCount(), 1);
    EXPECT_EQ(descriptions.FieldByName("Index").AsInteger(), 1);
    EXPECT_EQ(descriptions.FieldByName("Description").AsString(), "Line 7 east");
    descriptions.Close();

    // The flight's window runs from the fix before the first shot to the one
    // after the last, so the first and last shots lie on the path too; the
    // last shot is after the flight and has no position.
    EXPECT_DOUBLE_EQ(window->FlightStart, T0);
    EXPECT_NEAR(window->FlightEnd, T0 + 1000 * kWindowSecond, 0.002 * kWindowSecond);
    // Linear interpolation between two fixes. For example, shot 101 at 5 s lies halfway between
    // fix 0 (0 s) and fix 1 (10 s).
    auto between = [&](size_t a, size_t b, double f) {
        return std::pair{flight[a].Lati + f * (flight[b].Lati - flight[a].Lati),
                         flight[a].Longi + f * (flight[b].Longi - flight[a].Longi)};
    };
    struct Expected {
        int ShotPt, FFID;
        double Seconds;
        std::pair<double, double> At;
    };
    // FFID 12 at 3:03:38 is 10:00:20, exactly on fix 2. FFID 13 at 3:04:03 is 10:00:45, halfway
    // between the 40 s and 50 s fixes. FFID 14 at 3:19:58 is 10:16:40, or 1000 s, so its position
    // and altitude are -1e30.
    const Expected expected[] = {{101, 11, 5, between(0, 1, 0.5)},
                                 {102, 12, 20, between(2, 2, 0)},
                                 {104, 13, 45, between(4, 5, 0.5)},
                                 {105, 14, 1000, {-1e30, -1e30}}};
    const auto rows = Shots();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Expected& e = expected[i];
        // Each row carries description index 1, the one row of LineFileDescription.
        EXPECT_EQ(rows[i][0], 1);
        EXPECT_EQ(rows[i][1], e.ShotPt);
        EXPECT_EQ(rows[i][2], e.FFID);
        EXPECT_NEAR(rows[i][3], T0 + e.Seconds * kWindowSecond, 0.001 * kWindowSecond) << e.ShotPt;
        EXPECT_NEAR(rows[i][4], e.At.first, 1e-9) << e.ShotPt;
        EXPECT_NEAR(rows[i][5], e.At.second, 1e-9) << e.ShotPt;
        // 100 is the altitude WriteRawTable gives every fix.
        EXPECT_EQ(rows[i][6], e.Seconds == 1000 ? -1e30 : 100) << e.ShotPt;
    }
}

// A year of 2101 is refused before any output folder is made. Cancelling the first file choice
// ends the tool with no message. A log whose FFIDs are all missing from the times throws
// ENoShotsForThisDescription and leaves the shot table empty.
TEST_F(ShotPointWindowTest, RefusesAWrongYearAndALogWithoutShots) {
    WriteFiles({{"11", "138", "3", "3", "23"}}, {{"101", "98"}, {"102", "99"}});
    // The wrong year stops the tool before any timed wait, so the helper thread must not wait for
    // one.
    expectNotice = false;
    try {
        Match("2101", "unused");
        FAIL() << "year taken";
    } catch (const EWrongYear& e) {
        EXPECT_EQ(e.Message(), "The year entered is not allowed: 2101");
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox.Native("C/ShotPoints")));

    // Cancelling the first file choice ends the tool.
    Screen().Script().Clear();
    Screen().Script().AnswerOpenDialog(std::nullopt);
    window->MatchFFIDToLinesItem->Click();
    EXPECT_TRUE(shown.empty());

    // Both logged FFIDs are unmatched, so the notice appears again and the clock is advanced.
    expectNotice = true;
    EXPECT_THROW(Match("2024", "Line 8"), ENoShotsForThisDescription);
    EXPECT_EQ(shown.back(), "Matching ShotPts to Times");
    EXPECT_TRUE(Shots().empty());
}
