/*
 * Tests TNavInstruments, the manager that builds, updates and frees the navigation instruments and
 * feeds them position, GPS state and nav points. The fixture's factory supplies a TStandInMap that
 * writes each call the manager makes on the map into a log, so tests check the order of calls by
 * taking the log. The fixture also collects shown messages and counts OnInstrumentsChanged events.
 * The tests cover which kinds get built, the clamping of directions and load fraction, drawing
 * only while a panel is visible, error messages that name the failing step, map timing, missing
 * icons, laser-scan time stamps and nav points loaded from a job's table.
 */
#include "PointNavFixture.h"
#include "core/TDataModuleAg.h"
#include "display/TCurveNav.h"
#include "display/TLaserAltiDisplay.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace displaytest;

namespace {

// The map code as the manager sees it, writing what it is told into a log.
class TStandInMap : public TMovingMapInstrument {
public:
    // Log is held by reference. The fixture declares instruments after log, so the manager and its
    // map are destroyed first and the "freed" entry is written while log still exists.
    explicit TStandInMap(std::vector<std::string>& log) : Log(log) {}
    // A "freed" entry proves that the manager destroyed its map.
    ~TStandInMap() override { Log.push_back("freed"); }
    void SetGPSStatus(uint8_t status) override { Log.push_back(Format("status %d", status)); }
    void SetReceiverNotSending(bool value) override { Log.push_back(value ? "silent" : "sending"); }
    void SetMapVisible(bool visible) override { Log.push_back(visible ? "shown" : "hidden"); }
    void DrawSheetAction() override { Log.push_back("draw"); }
    void SetDirectionVector(const TDirectionVector& v) override {
        Log.push_back(Format("direction %.1f %.1f", v.X, v.Y));
    }
    void CenterOn(const TGeoPoint& p) override {
        // Lets a test make centring throw so the manager's error wrapping can be checked.
        if (FailCentring)
            throw Exception("no frames");
        Log.push_back(Format("centre %.2f %.2f", p.Lati, p.Longi));
    }
    void UpdateDataLine() override { Log.push_back("data line"); }
    // Area and nav points are not needed by these tests, so they are ignored.
    void SetAreaIDSource(const int32_t*) override {}
    // Bags are kept so that BagList can return them.
    void SetBagList(std::vector<TBagRecord> bags) override { Bags = std::move(bags); }
    std::vector<TBagRecord>& BagList() override { return Bags; }
    void SetNavPoints(TMapPointList) override {}
    void ReplotMap() override { Log.push_back("replot"); }

    std::vector<std::string>& Log;
    std::vector<TBagRecord> Bags;
    bool FailCentring = false;
};

class NavInstrumentsTest : public PointNavFixture {
protected:
    void SetUp() override {
        // Shown messages are formatted with their arguments and collected instead of being
        // displayed.
        globals->ShowMessageHook = [this](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            shown.push_back(FormatArgs(format, args));
        };
        // Every test starts with a manager that can make the map.
        instruments = Make(true);
    }

    std::unique_ptr<TNavInstruments> Make(bool withMap) {
        auto made = std::make_unique<TNavInstruments>(&form);
        made->PanelHandler = &handler;
        made->MovingMapFactory = nullptr;
        if (withMap)
            made->MovingMapFactory = [this](const TMovingMapSetup& setup) {
                mapSetup = setup;
                auto map = std::make_unique<TStandInMap>(log);
                map_ = map.get();
                return map;
            };
        // Captures the raw manager pointer, since the unique_ptr moves out on return. The handler
        // records whether the laser readout still exists while the change is reported.
        made->OnInstrumentsChanged = [this, raw = made.get()](TObject*) {
            ++changes;
            laserDuringChange = raw->LaserDisplay != nullptr;
        };
        return made;
    }

    // A current, non-stale extrapolation at `position` with the given speed.
    void Extrapolated(const TGeoPoint& position, double speed) {
        TCoordConvert& c = *instruments->Converter;
        Prepare(c);
        c.ExtrapolatedPosition = {position.Lati, position.Longi, position.Alti, position.Time};
        c.ExtrapolatedTrack.Speed = speed;
    }

    // Swapping empties the log, so each check sees only the calls made since the last take.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    TVisPanelHandler handler{&form};
    std::vector<std::string> log;
    std::vector<std::string> shown;
    std::optional<TMovingMapSetup> mapSetup;
    TStandInMap* map_ = nullptr;
    int changes = 0;
    bool laserDuringChange = false;
    std::unique_ptr<TNavInstruments> instruments;
};

// Builds a kinds set from kind numbers; for example, {0, 3} gives KindBit(0) | KindBit(3).
constexpr TInstrumentKinds Kinds(std::initializer_list<unsigned> kinds) {
    TInstrumentKinds set = 0;
    for (unsigned k : kinds)
        set |= KindBit(k);
    return set;
}

} // namespace

TEST_F(NavInstrumentsTest, KindsAreMadeAndFreedOnRequest) {
    instruments->SetInstruments(Kinds({0, 1, 2, 3}));
    // Line bar and swath panel do not exist here; the laser readout lives
    // only while they are asked for.
    EXPECT_EQ(instruments->Kinds, Kinds({0, 3}));
    // One change event covers the whole request, raised while the laser readout still existed; the
    // readout is freed right after.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(laserDuringChange);
    EXPECT_EQ(instruments->LaserDisplay, nullptr);

    TCurveNav* panel = instruments->PointNav;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Parent(), &form);
    EXPECT_FALSE(panel->Visible());
    EXPECT_EQ(panel->Width(), 320);
    EXPECT_EQ(panel->Converter, instruments->Converter.get());
    EXPECT_EQ(panel->BagRadius(), 1500.0f);
    EXPECT_EQ(panel->MinSpeedUseCompass, 15.0f);
    EXPECT_EQ(panel->LengthUnits, lu_meter);
    // Building the point-nav panel shows exactly one message.
    EXPECT_EQ(shown, std::vector<std::string>{"Initializing the Point Nav instrument"});
    // Panel 12 is the point-nav panel and panel 1 is the map; panel 1 also joins the cycle set.
    EXPECT_TRUE(handler.IsRegistered(12));
    EXPECT_TRUE(handler.IsRegistered(1));
    EXPECT_TRUE(InPanelSet(handler.CycleSet, 1));
    // The factory receives the manager's own nav-point list, converter and form.
    ASSERT_TRUE(mapSetup.has_value());
    EXPECT_EQ(mapSetup->NavPoints, &instruments->NavPointList);
    EXPECT_EQ(mapSetup->Converter, instruments->Converter.get());
    EXPECT_EQ(mapSetup->Form, &form);

    // Asking for what is there changes nothing.
    instruments->SetInstruments(Kinds({0, 3}));
    EXPECT_EQ(changes, 1);

    // Dropping kind 0 frees the point-nav panel and unregisters panel 12.
    instruments->SetInstruments(Kinds({3}));
    EXPECT_EQ(instruments->PointNav, nullptr);
    EXPECT_FALSE(handler.IsRegistered(12));
    EXPECT_EQ(changes, 2);
    // Clears the log so that only the map's destruction shows.
    TakeLog();
    instruments->SetInstruments(0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"freed"});
    EXPECT_FALSE(handler.IsRegistered(1));

    // Without a way to make the map it stays absent; the change still counts.
    instruments = Make(false);
    changes = 0;
    instruments->SetInstruments(Kinds({0, 3}));
    // Kind 3 is left out of Kinds when the map cannot be made.
    EXPECT_EQ(instruments->Kinds, Kinds({0}));
    EXPECT_EQ(changes, 1);
}

TEST_F(NavInstrumentsTest, DirectionsAndLoadFractionAreKeptSane) {
    // A heading with zero X and Y becomes (0, 1) with Z kept; the unit-length track is stored as
    // given.
    instruments->SetHeadingVector({0, 0, 0.5});
    EXPECT_EQ(instruments->HeadingVector.X, 0);
    EXPECT_EQ(instruments->HeadingVector.Y, 1);
    EXPECT_EQ(instruments->HeadingVector.Z, 0.5);
    instruments->SetTrackVector({0.6, -0.8, 0});
    EXPECT_EQ(instruments->TrackVector.Y, -0.8);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values above 1, below 0 and NaN all become 1, while 0 and in-range values are kept.
    const std::pair<float, float> cases[] = {
        {1.5f, 1}, {-0.1f, 1}, {nan, 1}, {0, 0}, {0.25f, 0.25f}};
    for (auto [given, kept] : cases) {
        instruments->SetLoadFraction(given);
        EXPECT_EQ(instruments->LoadFraction, kept) << given;
    }
}

TEST_F(NavInstrumentsTest, PointNavIsDrawnOnlyWhileVisible) {
    instruments->SetInstruments(Kinds({0}));
    TCurveNav& panel = *instruments->PointNav;
    Extrapolated(Home, 12);
    instruments->Converter->CompassCalibrated = true;
    instruments->CompassValid = true;
    instruments->setGPSStatus(2);
    instruments->SetTrackVector({1, 0, 0});

    // Hidden: the position follows, nothing else.
    instruments->update(TNavInstruments::TickPanels);
    EXPECT_EQ(panel.AircraftPosition().Lati, Home.Lati);
    EXPECT_EQ(panel.Speed, 0);
    EXPECT_FALSE(panel.GuidanceShown);

    // Both ids count as showing the point-nav panel: 12 is shown, then CurrentPanel is set to each
    // id before updating.
    for (uint8_t id : {12, 22}) {
        handler.ShowPanel(12);
        handler.CurrentPanel = id;
        instruments->update(TNavInstruments::TickPanels);
        EXPECT_TRUE(panel.Visible());
        // Speed, compass state, direction and guidance reach the panel only on a visible update.
        EXPECT_EQ(panel.Speed, 12);
        EXPECT_TRUE(panel.CompassWorking);
        EXPECT_EQ(panel.Direction().X, 1);
        EXPECT_TRUE(panel.GuidanceShown) << int(id);
    }
    // Hiding all panels hides the point-nav panel too.
    handler.HideAllPanels();
    EXPECT_FALSE(panel.Visible());
}

TEST_F(NavInstrumentsTest, UpdateFailuresNameTheirStep) {
    instruments->SetInstruments(Kinds({0, 3}));
    // The track drawing cannot place a longitude this far out.
    Extrapolated({49.21, 1e12, 0, 0}, 12);
    instruments->setGPSStatus(2);
    instruments->PointNav->SetTrackLoaded(true);
    handler.ShowPanel(12);
    try {
        instruments->update(TNavInstruments::TickPanels);
        FAIL() << "no error";
    } catch (const EInstrumentsError& e) {
        // Failures are reported as "At <step>: <message>:instrs.update"; the point-nav track
        // drawing fails here as step 4.
        EXPECT_EQ(e.Message().rfind("At 4: ", 0), 0u) << e.Message();
        EXPECT_TRUE(e.Message().ends_with(":instrs.update")) << e.Message();
    }

    Extrapolated(Home, 12);
    // Back at a usable position, the map's centring now throws, and it is reported as step 6.
    map_->FailCentring = true;
    handler.ShowPanel(1);
    try {
        instruments->update(TNavInstruments::TickPanels);
        FAIL() << "no error";
    } catch (const EInstrumentsError& e) {
        EXPECT_EQ(e.Message(), "At 6: no frames:instrs.update");
    }
}

TEST_F(NavInstrumentsTest, MovingMapDrawsAndRecentresWhileShown) {
    instruments->SetInstruments(Kinds({0, 3}));
    Extrapolated(Home, 5);
    // Track (0, -1) gives a known direction to log.
    instruments->SetTrackVector({0, -1, 0});
    TakeLog();

    // Showing panel 1 hides and then shows the map and enables its slot; one tick draws once.
    handler.ShowPanel(1);
    EXPECT_TRUE(timer.GetSlotEnabled(TMasterTimer::MapUpdateSlot));
    timer.SetRunning(true);
    timer.Tick();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"hidden", "shown", "draw"}));

    // Recentred at most every MAP_UPDATE_INTERVAL (500 ms); the data line every time.
    instruments->update(TNavInstruments::TickPanels);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"direction 0.0 -1.0", "centre 49.21 -122.69",
                                                   "data line"}));
    // Exactly 500 ms later the interval has not yet passed, so only the data line updates; 1 ms
    // more lets the map recentre.
    clock.Advance(500);
    instruments->update(TNavInstruments::TickPanels);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"data line"});
    clock.Advance(1);
    instruments->Converter->ExtrapolatedTrack.Speed = 0; // too slow to turn the map
    instruments->update(TNavInstruments::TickPanels);
    // At speed 0 the direction call is dropped, but the map still recentres.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"centre 49.21 -122.69", "data line"}));

    // Another panel disables the map slot. Updates still refresh the data line but no longer
    // recentre, even after 1000 ms.
    handler.ShowPanel(12);
    EXPECT_FALSE(timer.GetSlotEnabled(TMasterTimer::MapUpdateSlot));
    clock.Advance(1000);
    TakeLog();
    instruments->update(TNavInstruments::TickPanels);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"data line"});
}

TEST_F(NavInstrumentsTest, GpsAndReceiverStateReachEveryInstrument) {
    instruments->SetInstruments(Kinds({0, 3}));
    TakeLog();
    // Both states reach the point-nav panel and, in call order, the map.
    instruments->setGPSStatus(5);
    instruments->SetReceiverNotSending(true);
    EXPECT_EQ(instruments->PointNav->GPSStatus, 5);
    EXPECT_TRUE(instruments->PointNav->ReceiverNotSending);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"status 5", "silent"}));
}

TEST_F(NavInstrumentsTest, MissingIconsLeaveTheBagsUndrawn) {
    const TGeoPoint target = Moved(Home, 30, 0);
    const std::vector<TBagRecord> bags = {{0, 0, 1, 1, target.Lati, target.Longi, 0, 0, 0, 0}};
    // The picture of a target with a bag near it, drawn by a fresh point-nav panel.
    auto draw = [&](const std::vector<TBagRecord>* list) {
        instruments = Make(false);
        instruments->SetInstruments(Kinds({0}));
        TCurveNav& panel = *instruments->PointNav;
        panel.BagList = list;
        Extrapolated(Home, 10);
        instruments->setGPSStatus(2);
        instruments->update(TNavInstruments::TickPanels);
        panel.SetTargetPosition(target.Lati, target.Longi);
        panel.SetbagLocationIsSet(true);
        handler.ShowPanel(12);
        instruments->update(TNavInstruments::TickPanels);
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(panel.Picture());
        return copy;
    };
    const auto withIcons = draw(&bags);
    const auto noBags = draw(nullptr);
    // With icons available, the bag changes the picture.
    EXPECT_GT(DifferentPixels(*withIcons, *noBags), 0);
    // With program resources cleared, the bag is skipped, so the picture matches the one drawn
    // with no bag list.
    ClearProgramResources();
    const auto withoutIcons = draw(&bags);
    EXPECT_EQ(DifferentPixels(*withoutIcons, *noBags), 0);
}

TEST_F(NavInstrumentsTest, ScanIsStampedWithItsArrival) {
    clock.Advance(2500);
    TLaserScanRecord scan;
    // The scan's own time is replaced on arrival by the GPS clock, 2500 ms in, while its values
    // are kept.
    scan.Time = 1;
    scan.ScanValues[4] = 7.5;
    instruments->SetLaserScan(scan);
    EXPECT_TRUE(instruments->NewScan);
    EXPECT_EQ(instruments->LaserScan.ScanValues[4], 7.5);
    EXPECT_EQ(instruments->LaserScan.Time, gps.GetGPSNow());
}

// --- nav points

namespace {

// The job module with its nav-point table on the data root, and customer 7's
// job "FIELD A" as the current job.
class TJobFixture {
public:
    // The table's primary key is customer, task and name. Its rows cover all customers (-1 with an
    // empty task), customer 7's ALL JOBS range and current job FIELD A, and other jobs or
    // customers that must not load. NOPOS and NOWHERE have no position.
    explicit TJobFixture(const TSandboxMachine& sandbox) {
        sandbox.MakeFolder("C/Kestrix/Nav");
        Module.SetDataFolders("C:\\Kestrix");
        Module.CurrentCustomerID = 7;
        Module.CurrentTaskName = "FIELD A";
        TTable& table = *Module.TableNavPoint;
        table.IndexDefs().Add("", "CustomerID;TaskName;Name", ixPrimary);
        table.CreateTable();
        table.Open();
        Add(-1, "", "HOME", 49.2);
        Add(-1, "", "NOPOS", std::nullopt);
        Add(7, "ALL JOBS", "STAGING", 49.3);
        Add(7, "FIELD A", "GATE", 49.4);
        Add(7, "FIELD A", "NOWHERE", std::nullopt);
        Add(7, "FIELD B", "BARN", 49.5);
        Add(8, "ALL JOBS", "OTHER", 49.6);
        table.Close();
    }

    TDataModuleAg Module{nullptr};

private:
    // Rows without lati leave all three coordinate fields unset.
    void Add(int customer, const char* task, const char* name, std::optional<double> lati) {
        TTable& table = *Module.TableNavPoint;
        table.Append();
        table.FieldByName("CustomerID").SetAsInteger(customer);
        table.FieldByName("TaskName").SetAsString(task);
        table.FieldByName("Name").SetAsString(name);
        if (lati) {
            table.FieldByName("Lati").SetAsFloat(*lati);
            table.FieldByName("Longi").SetAsFloat(-122.0);
            table.FieldByName("Alti").SetAsFloat(12.0);
        }
        table.Post();
    }
};

} // namespace

TEST_F(NavInstrumentsTest, NavPointsComeFromTheRangesOfTheCurrentJob) {
    TJobFixture job(sandbox);
    // The manager reads the current customer, job and nav-point table through this module.
    instruments->JobModule = &job.Module;
    const std::string toggle = "Toggle Nav Line on Map";
    // Pairs each point with its caption index to show which caption it belongs to.
    auto names = [this] {
        std::vector<std::string> out;
        for (const TNavPointRecord& r : instruments->NavPointList)
            out.push_back(r.Name + "@" + std::to_string(r.CaptionIndex));
        return out;
    };

    // While points are unavailable, loading fails and leaves no captions.
    instruments->NavPointsUnavailable = true;
    EXPECT_FALSE(instruments->LoadNavPointList());
    EXPECT_TRUE(instruments->NavPointCaptions.empty());
    instruments->NavPointsUnavailable = false;

    // No application job and not only positions: nothing is taken.
    EXPECT_TRUE(instruments->LoadNavPointList());
    // Only the toggle caption remains, and the table is left inactive.
    EXPECT_EQ(instruments->NavPointCaptions, std::vector<std::string>{toggle});
    EXPECT_FALSE(job.Module.TableNavPoint->Active());

    // Only rows with a position from the all-customer and customer ranges are taken, captioned
    // "All: " and "Cust: ". Each point's caption index is its place in NavPointCaptions.
    instruments->PositionsOnly = true;
    EXPECT_TRUE(instruments->LoadNavPointList());
    EXPECT_EQ(instruments->NavPointCaptions,
              (std::vector<std::string>{toggle, "All: HOME", "Cust: STAGING"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"HOME@1", "STAGING@2"}));
    // Altitude comes from the table row.
    EXPECT_EQ(instruments->NavPointList[0].Alti, 12.0);

    // While an application job starts, every row of the three ranges counts.
    globals->JobState = 1;
    instruments->PositionsOnly = false;
    EXPECT_TRUE(instruments->LoadNavPointList());
    EXPECT_EQ(instruments->NavPointCaptions,
              (std::vector<std::string>{toggle, "All: HOME", "All: NOPOS", "Cust: STAGING", "GATE",
                                        "NOWHERE"}));
    // Points without a position stay in the list with caption index -5. FIELD B and customer 8
    // never load.
    EXPECT_EQ(names(), (std::vector<std::string>{"HOME@1", "NOPOS@-5", "STAGING@3", "GATE@4",
                                                 "NOWHERE@-5"}));

    // Points added afterwards keep 40 characters of their name.
    instruments->AddNavPoint(std::string(45, 'X'), Moved(Home, 1, 1));
    EXPECT_EQ(instruments->NavPointList.back().Name, std::string(40, 'X'));
    // Six captions hold indices 0 to 5, so the added point gets caption index 6.
    EXPECT_EQ(instruments->NavPointList.back().CaptionIndex, 6);
}
