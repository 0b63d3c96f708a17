#include "core/MakeMissingTables.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TNavListView.h"
#include "core/TSchemaTables.h"
#include "platform/data/TField.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"
#include "tests/core/CoreFixture.h"

#include <string>
#include <vector>

namespace {

const std::string kRoot = "D:\\Kestrix";

TSchemaTables BagTablesText() {
    return TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/bagtables.txt");
}

// Records what the module does to the panel. Special starts at 7 and Memo at "stale" so that the
// tests can see them overwritten.
class TStandInNavPanel : public TNavListView {
public:
    bool navIsFrozen() const override { return Frozen; }
    void SetSpecialSelectedIndex(int value) override { Special = value; }
    std::vector<std::string>& MemoStringsList() override { return Memo; }

    bool Frozen = false;
    int Special = 7;
    std::vector<std::string> Memo{"stale"};
};

// A card with the seismic tables made from data/bagtables.txt.
class DMBagTest : public CoreTest {
protected:
    // The tables are made before SetJobRoot, so the module's tables already exist in their folders
    // when it is pointed at them.
    DMBagTest() {
        globals->DataRoot = kRoot;
        sandbox.MakeFolder("D/Kestrix");
        MakeMissingTables(BagTablesText(), kRoot);
        dm.SetJobRoot(kRoot);
        dm.NavPanel = &panel;
        dm.GetCurrentLine = [this] { return currentLine; };
    }

    // Opens the table writable only when it was closed, then closes it and restores its ReadOnly
    // flag. This leaves the module's own table state as found.
    static void AddRow(TTable& table, const std::vector<std::pair<const char*, TVariant>>& values) {
        const bool wasOpen = table.Active();
        const bool readOnly = table.ReadOnly();
        if (!wasOpen) {
            table.SetReadOnly(false);
            table.Open();
        }
        table.Append();
        for (const auto& [name, value] : values)
            table.FieldByName(name).SetValue(value);
        table.Post();
        if (!wasOpen) {
            table.Close();
            table.SetReadOnly(readOnly);
        }
    }

    // The placed position is offset by 0.5 degrees, so tests can tell where a bag lies (for
    // example 49.6) from where it was planned (49.1).
    void AddBag(int area, int line, int point, double lat, double lon, bool placed = false,
                bool retrieved = false) {
        AddRow(*dm.TableBags, {{"AreaID", area},
                               {"LineID", line},
                               {"PointID", point},
                               {"Lati", lat},
                               {"Longi", lon},
                               {"Alti", 10.0},
                               {"IsPlaced", placed},
                               {"PlacedLati", lat + 0.5},
                               {"PlacedLongi", lon + 0.5},
                               {"PlacedAlti", 11.0},
                               {"IsRetrieved", retrieved}});
    }

    void AddNavPoint(int area, const char* name, double lat, double lon, int line, int bag) {
        AddRow(*dm.TableNavPoint, {{"AreaID", area},
                                   {"Name", name},
                                   {"Lati", lat},
                                   {"Longi", lon},
                                   {"Alti", 5.0},
                                   {"NearestLineID", line},
                                   {"NearestBagID", bag}});
    }

    void AddFlightItem(int area, int flight, int order, int status, int type, int line, int point,
                       const char* name = "", const char* note = "") {
        AddRow(*dm.TableFlights, {{"AreaID", area},
                                  {"FlightID", flight},
                                  {"OrderNo", order},
                                  {"Status", status},
                                  {"Type", type},
                                  {"Name", name},
                                  {"LineID", line},
                                  {"PointID", point},
                                  {"Note", note}});
    }

    // Status of each flight item of (area, flight), in order.
    std::vector<int> FlightStatuses(int area, int flight) {
        std::vector<int> statuses;
        TTable& t = *dm.TableFlights;
        t.Close();
        t.SetIndexName("");
        t.Open();
        t.SetRange({area, flight}, {area, flight});
        for (t.First(); !t.Eof(); t.Next())
            statuses.push_back(t.FieldByName("Status").AsInteger());
        t.Close();
        return statuses;
    }

    TDMBag dm{nullptr};
    TStandInNavPanel panel;
    int32_t currentLine = -1;
};

// Each table component with declared fields is matched to a schema table by folder and by file
// name, with or without .DB. Components with no fields, no folder or the Raw folder are skipped.
// The folder is root plus path without its trailing backslash, and a string declared without a
// size counts as 20.
TEST_F(DMBagTest, DeclaredTablesMatchTheFreshCardTextAndLieInTheirFolders) {
    const TSchemaTables text = BagTablesText();
    int compared = 0;
    for (int i = 0; i < dm.ComponentCount(); ++i) {
        auto* table = dynamic_cast<TTable*>(dm.Components(i));
        if (table == nullptr || table->FieldDefs().Count() == 0 || table->DatabaseName().empty() ||
            table->DatabaseName() == kRoot + "\\Raw")
            continue;
        SCOPED_TRACE(table->Name());
        const TSchemaTables::TTableDef* def = nullptr;
        for (const auto& d : text.Groups.at(0).Tables) {
            std::string folder = kRoot + d.Path;
            folder.pop_back();
            const std::string file = UpperCase(d.TableName);
            if (SameText(folder, table->DatabaseName()) &&
                (file == UpperCase(table->TableName()) ||
                 file == UpperCase(table->TableName()) + ".DB"))
                def = &d;
        }
        ASSERT_NE(def, nullptr) << "not made on a fresh card";
        ASSERT_EQ(def->Fields.size(), static_cast<size_t>(table->FieldDefs().Count()));
        for (size_t f = 0; f < def->Fields.size(); ++f) {
            const TFieldDef& declared = table->FieldDefs().Items(static_cast<int>(f));
            EXPECT_EQ(def->Fields[f].Name, declared.Name);
            EXPECT_EQ(def->Fields[f].Type, declared.DataType) << declared.Name;
            const int size =
                declared.Size != 0 ? declared.Size : (declared.DataType == ftString ? 20 : 0);
            EXPECT_EQ(def->Fields[f].Size, size) << declared.Name;
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(text.Groups.at(0).Tables.size()));
    EXPECT_EQ(dm.TableNavPoint->DatabaseName(), kRoot + "\\NAV");
    EXPECT_EQ(dm.TableBags->DatabaseName(), kRoot + "\\BAGS");
    EXPECT_EQ(dm.TableFlights->DatabaseName(), kRoot + "\\Flights");
    EXPECT_EQ(dm.TableComMessages->DatabaseName(), kRoot);
    EXPECT_EQ(dm.TableLaserData->DatabaseName(), ""); // its user sets it

    // A native root gets native folders.
    EXPECT_EQ(MakeMissingTables(text, sandbox.Native("D/Card2")),
              static_cast<int>(text.Groups.at(0).Tables.size()));
    EXPECT_NE(sandbox.ReadFile("D/Card2/BAGS/BAG.DB").size(), 0u);

    // A second run keeps the rows a card holds.
    AddBag(3, 1, 100, 49, -122);
    EXPECT_EQ(MakeMissingTables(text, kRoot), 0);
    dm.TableBags->Open();
    EXPECT_EQ(dm.TableBags->RecordCount(), 1);
}

TEST_F(DMBagTest, NavPointsAreSavedFoundAndListedByPlace) {
    TTimedPosition home{49.1, -122.1, 30.0, 0};
    // Navpoints are keyed by area and name. Saving the same name again updates that row, so two
    // rows remain.
    dm.SaveNavPoint("HOME:3;17", 4, 3, 17, home);
    EXPECT_TRUE(dm.FindNavPoint(4, "HOME:3;17"));
    EXPECT_FALSE(dm.FindNavPoint(5, "HOME:3;17"));
    home.Latitude = 49.2;
    dm.SaveNavPoint("HOME:3;17", 4, 3, 18, home); // the same row, updated
    dm.SaveNavPoint("STAGING:-1;-1", 4, -1, -1, {49.3, -122.1, 0, 0});
    dm.TableNavPoint->Open();
    EXPECT_EQ(dm.TableNavPoint->RecordCount(), 2);
    ASSERT_TRUE(dm.FindNavPoint(4, "HOME:3;17"));
    EXPECT_DOUBLE_EQ(dm.TableNavPoint->FieldByName("Lati").AsFloat(), 49.2);
    EXPECT_EQ(dm.TableNavPoint->FieldByName("NearestBagID").AsInteger(), 18);
    dm.TableNavPoint->Close();

    // The area's navpoints, numbered in key order; one within 93 m of another
    // counts as the same place and is left out.
    AddNavPoint(4, "A-Near", 49.2 + 1.0 / 6000, -122.1, 3, 1);
    AddNavPoint(6, "Other", 10, 10, 1, 1);
    dm.SetAreaID(4);
    dm.LoadAreaNavPoints();
    std::vector<std::string> names;
    for (const TNavListItem& item : dm.NavPointList())
        names.push_back(item.Name + "#" + std::to_string(item.ListIndex));
    EXPECT_EQ(names, (std::vector<std::string>{"A-Near#1", "STAGING:-1;-1#3"}));
    // An appended navpoint takes the next number, 4.
    dm.AppendNavPoint(50, -120, 0, "New");
    EXPECT_EQ(dm.NavPointList().back().ListIndex, 4);
    EXPECT_EQ(dm.NavPointList().back().Name, "New");
}

// Setting the area looks up its aircraft. An area without one gives ID -1 and an empty name.
TEST_F(DMBagTest, TheAreaBringsItsAircraft) {
    AddRow(*dm.TableAircraft, {{"AreaID", 2}, {"ID", 77.0}, {"Name", "C-GXYZ"}});
    dm.SetAreaID(2);
    EXPECT_DOUBLE_EQ(dm.AircraftID(), 77.0);
    EXPECT_EQ(dm.AircraftName(), "C-GXYZ");
    dm.SetAreaID(3);
    EXPECT_DOUBLE_EQ(dm.AircraftID(), -1.0);
    EXPECT_EQ(dm.AircraftName(), "");
}

// Flight 9 has only items of status 4 and 7, so no flight qualifies and CurrentFlight stays -1.
// Flights 12 and 5 each have a pending item; they are listed in numeric order and the first
// becomes current.
TEST_F(DMBagTest, FlightListHoldsTheFlightsWithPendingItems) {
    dm.SetAreaID(2);
    AddFlightItem(2, 9, 1, 4, 0, 1, 1);
    AddFlightItem(2, 9, 2, 7, 1, 0, 0, "HOME");
    AddFlightItem(3, 1, 1, 0, 0, 1, 1); // another area
    EXPECT_FALSE(dm.LoadFlightList());
    EXPECT_EQ(dm.CurrentFlight, -1);

    AddFlightItem(2, 12, 1, 3, 1, 0, 0, "HOME");
    AddFlightItem(2, 5, 1, 1, 0, 1, 2);
    ASSERT_TRUE(dm.LoadFlightList());
    EXPECT_EQ(dm.FlightList(), (std::vector<std::string>{"5", "12"}));
    EXPECT_EQ(dm.CurrentFlight, 5);
    EXPECT_TRUE(dm.FlightListLoaded());
}

TEST_F(DMBagTest, FlightItemsAreCompleted) {
    dm.SetAreaID(2);
    dm.CurrentFlight = 1;
    for (int status = 0; status <= 5; ++status)
        AddFlightItem(2, 1, status + 1, status, 0, 1, status);
    const uint8_t expected[] = {4, 5, 6, 7, 4, 5};
    // Completing maps status 0 to 4, 1 to 5, 2 to 6 and 3 to 7, while 4 and 5 stay. An order
    // number that does not exist gives fsMissing.
    for (int status = 0; status <= 5; ++status)
        EXPECT_EQ(dm.CompleteFlightItem(status + 1), expected[status]) << status;
    EXPECT_EQ(dm.CompleteFlightItem(99), TDMBag::fsMissing);
    EXPECT_EQ(FlightStatuses(2, 1), (std::vector<int>{4, 5, 6, 7, 4, 5}));

    // Deploys and retrieves complete the first pending bag item of their point.
    struct TCase {
        bool deploying, retrieving;
        std::vector<int> after;
    } cases[] = {
        {true, false, {4, 1, 1}},
        {false, true, {0, 5, 1}},
        {false, false, {0, 5, 1}},
    };
    for (const TCase& c : cases) {
        dm.TableFlights->Open();
        dm.TableFlights->EmptyTable();
        dm.TableFlights->Close();
        AddFlightItem(2, 3, 1, 0, 0, 7, 70);
        AddFlightItem(2, 3, 2, 1, 0, 7, 70);
        AddFlightItem(2, 3, 3, 1, 1, 7, 70, "HOME"); // a navpoint item
        dm.MarkFlightPointDone(7, 70, c.deploying, c.retrieving);
        EXPECT_EQ(FlightStatuses(2, 3), c.after) << c.deploying << c.retrieving;
    }
}

TEST_F(DMBagTest, TheLineListPutsEachNavPointBeforeTheBagAboveItsNearestOne) {
    dm.UnitAreaID = 3;
    currentLine = 1;
    AddBag(3, 1, 10, 49.0, -122.0);
    AddBag(3, 1, 20, 49.1, -122.0, true);
    AddBag(3, 1, 30, 49.2, -122.0, true, true);
    AddBag(3, 2, 15, 49.3, -122.0); // another line
    AddNavPoint(3, "Zulu", 48, -121, 1, 15);
    AddNavPoint(3, "Alpha", 48, -121, 1, 12);
    AddNavPoint(3, "Late", 48, -121, 1, 99);
    AddNavPoint(3, "Elsewhere", 48, -121, 2, 1);
    ASSERT_TRUE(dm.LoadNavList());
    EXPECT_EQ(dm.NavListStrings(),
              (std::vector<std::string>{"Navpoints", "****************", "Line: 1 Bag: 10  ",
                                        "Alpha", "Zulu", "Line: 1 Bag: 20 Dep ",
                                        "Line: 1 Bag: 30 Dep Ret", "Late"}));
    // NavList holds six items, leaving out the two headers, while NavItemAt indexes the strings.
    // Index 0 is a header, so it gives null.
    ASSERT_EQ(dm.NavList().size(), 6u);
    const TNavListItem* placed = dm.NavItemAt(5);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Kind, TNavListItem::kBag);
    // Bag 20 is placed and not retrieved, so it uses its placed latitude of 49.6. Bag 30 is
    // retrieved, so it reverts to the planned 49.2.
    EXPECT_DOUBLE_EQ(placed->Lati, 49.6); // placed and not retrieved: where it lies
    EXPECT_DOUBLE_EQ(dm.NavItemAt(6)->Lati, 49.2);
    EXPECT_EQ(dm.NavItemAt(3)->PointID, 12);
    EXPECT_EQ(dm.NavItemAt(3)->OrderNo, -1);
    EXPECT_EQ(dm.NavItemAt(0), nullptr);

    // Without a line only the headers stay.
    currentLine = -1;
    // With no current line (-1), only the two headers remain.
    ASSERT_TRUE(dm.LoadNavList());
    EXPECT_EQ(dm.NavListStrings().size(), 2u);
}

// In flight mode, items for a missing bag or navpoint are deleted: orders 4 and 6. Order 8, of
// unknown kind, stays in the table but is not shown. Items already satisfied, such as retrieving
// an unplaced bag or deploying a placed one, are completed, shown with ">" and made unselectable.
TEST_F(DMBagTest, TheFlightListShowsWhatIsLeftToDoAndDropsVanishedItems) {
    dm.SetAreaID(3);
    dm.UnitAreaID = 3;
    dm.FlightMode = true;
    dm.CurrentFlight = 8;
    AddBag(3, 1, 10, 49.0, -122.0);
    AddBag(3, 1, 20, 49.1, -122.0, true);
    AddNavPoint(3, "HOME", 48, -121, 1, 10);
    AddFlightItem(3, 8, 1, 0, 0, 1, 10, "", "drop first");
    AddFlightItem(3, 8, 2, 1, 0, 1, 10); // retrieve an unplaced bag: done
    AddFlightItem(3, 8, 3, 0, 0, 1, 20); // deploy a placed bag: done
    AddFlightItem(3, 8, 4, 0, 0, 1, 99); // the bag is gone
    AddFlightItem(3, 8, 5, 2, 1, 0, 0, "HOME", "refuel");
    AddFlightItem(3, 8, 6, 0, 1, 0, 0, "GONE"); // the navpoint is gone
    AddFlightItem(3, 8, 7, 1, 0, 1, 20);
    AddFlightItem(3, 8, 8, 0, 5, 1, 20); // an unknown kind: kept, not shown
    ASSERT_TRUE(dm.LoadNavList());
    EXPECT_EQ(dm.NavListStrings(),
              (std::vector<std::string>{"Navpoints", "****************", "Line: 1 Bag: 10  ",
                                        ">Line: 1 Bag: 10  ", ">Line: 1 Bag: 20 Dep ", "HOME",
                                        "Line: 1 Bag: 20 Dep "}));
    // Memo lines align with the strings, headers included, and carry each item's note.
    EXPECT_EQ(panel.Memo, (std::vector<std::string>{"", "", "drop first", "", "", "refuel", ""}));
    // Statuses of the remaining six rows: orders 2 and 3 were completed to 5 and 4, and the others
    // are unchanged.
    EXPECT_EQ(FlightStatuses(3, 8), (std::vector<int>{0, 5, 4, 2, 1, 0}));
    std::vector<int> selectable, orders;
    for (const TNavListItem& item : dm.NavList()) {
        selectable.push_back(item.Selectable);
        orders.push_back(item.OrderNo);
    }
    EXPECT_EQ(selectable, (std::vector<int>{1, 0, 0, 1, 1}));
    EXPECT_EQ(orders, (std::vector<int>{1, 2, 3, 5, 7}));
    EXPECT_EQ(dm.NavItemAt(5)->PointID, 10); // the navpoint's nearest bag
}

// There are 250 bags, and each call visits 100 items. The third call finishes the pass and returns
// true with bag 173 nearest to the reference position. Without a converter a call returns false.
TEST_F(DMBagTest, TheNearestSearchVisitsAHundredItemsPerCall) {
    dm.SetAreaID(3);
    dm.UnitAreaID = 3;
    currentLine = 1;
    for (int point = 1; point <= 250; ++point)
        AddBag(3, 1, point, 49.0 + point * 0.001, -122.0);
    ASSERT_TRUE(dm.LoadNavList());
    TCoordConvert converter;
    converter.ReferencePosition = {49.0 + 173 * 0.001, -122.0, 0, 0};
    EXPECT_FALSE(dm.StepNearestNavPoint()); // no converter yet
    dm.Converter = &converter;
    EXPECT_FALSE(dm.StepNearestNavPoint());
    EXPECT_FALSE(dm.StepNearestNavPoint());
    ASSERT_TRUE(dm.StepNearestNavPoint());
    EXPECT_EQ(dm.NearestName(), "Line: 1 Bag: 173");
    EXPECT_DOUBLE_EQ(dm.NearestLati(), 49.173);
    EXPECT_FALSE(dm.NearestSearchRunning());

    // A new pass starts; reloading the list stops it.
    EXPECT_FALSE(dm.StepNearestNavPoint());
    ASSERT_TRUE(dm.LoadNavList());
    EXPECT_FALSE(dm.NearestSearchRunning());
    dm.SetAreaID(0);
    EXPECT_FALSE(dm.StepNearestNavPoint());
}

// Pointing the navpoint table at a missing folder makes the load fail. The module logs the cause
// and a shutdown line, closes the navigation form once, clears the selection to -1 and sets
// NavListFailed.
TEST_F(DMBagTest, AFailedNavListLoadIsFatalAndRemembered) {
    int closes = 0;
    globals->CloseNavigationForm = [&] { ++closes; };
    dm.UnitAreaID = 3;
    dm.TableNavPoint->SetDatabaseName("D:\\Kestrix\\Missing");
    panel.Frozen = true;
    EXPECT_FALSE(dm.LoadNavList());
    EXPECT_TRUE(dm.NavListFailed);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panel.Special, -1);
    const std::string log = sandbox.ReadFile("D/Kestrix/error.txt");
    EXPECT_NE(log.find("Missing"), std::string::npos) << log; // the cause, with the time
    EXPECT_NE(log.find("Failed to load navlist. Shutting down\r\n"), std::string::npos);

    // The failure is remembered: even with the job root reset, a later load only clears the
    // selection and does not close the form again.
    dm.SetJobRoot(kRoot);
    panel.Special = 4;
    EXPECT_FALSE(dm.LoadNavList()); // only the selection is cleared
    EXPECT_EQ(panel.Special, -1);
    EXPECT_EQ(closes, 1);
}

} // namespace
