/*
 * Checks the position-picking dialog against real area and navigation-point tables built in a
 * sandbox folder. The fixture creates the tables from the schema file and points the dialog at
 * that root, at its own map point list and at a marker bitmap. Tests append rows through a table
 * cursor, show the dialog for an area name, and read back the combo box, the list box entries, the
 * map points and the stored rows. The screen script supplies the answers to input and message
 * prompts and records every message shown, so it is cleared around each test.
 */
#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"
#include "display/TFormPickPosition.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/EConvertError.h"
#include "tests/core/CoreFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kRoot = "D:\\Kestrix";

// A card with the seismic tables, and the dialog pointed at it.
class PickPositionTest : public CoreTest {
protected:
    PickPositionTest() {
        sandbox.MakeFolder("D/Kestrix");
        // Builds whichever tables the schema lists that are missing under the root, which needs
        // the folder made on the line before.
        MakeMissingTables(
            TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/bagtables.txt"), kRoot);
        Screen().Script().Clear();
        dlg.RootFolder = kRoot;
        // The dialog fills this list with the chosen area's points and gives each one the bitmap
        // below as its marker, which the first test checks by address.
        dlg.PointList = &points;
        dlg.PointIcon = &icon;
    }
    ~PickPositionTest() override { Screen().Script().Clear(); }

    static void AddRows(const std::string& folder, const std::string& table,
                        const std::vector<std::vector<std::pair<const char*, TVariant>>>& rows) {
        TTable t(nullptr);
        t.SetDatabaseName(kRoot + "\\" + folder);
        t.SetTableName(table);
        t.Open();
        for (const auto& row : rows) {
            t.Append();
            for (const auto& [name, value] : row)
                t.FieldByName(name).SetValue(value);
            t.Post();
        }
    }
    static void AddArea(int id, const std::string& name) {
        AddRows("BAGS", "AREAS.DB", {{{"AreaID", id}, {"AreaName", name}}});
    }
    static void AddPoint(int area, const std::string& name, double lat, double lon, double alt) {
        AddRows("NAV", "NAVPOINT.DB",
                {{{"AreaID", area}, {"Name", name}, {"Lati", lat}, {"Longi", lon}, {"Alti", alt}}});
    }
    // Names of the points of an area in the table.
    static std::vector<std::string> StoredNames(int area) {
        TTable t(nullptr);
        t.SetDatabaseName(kRoot + "\\NAV");
        t.SetTableName("NAVPOINT.DB");
        t.Open();
        std::vector<std::string> names;
        // Scans every row from First to Eof and filters on AreaID, so the names come back in the
        // table's own order, not sorted.
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("AreaID").AsInteger() == area)
                names.push_back(t.FieldByName("Name").AsString());
        return names;
    }
    std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.BasesList->Items().Count(); ++i)
            out.push_back(dlg.BasesList->Items()[i]);
        return out;
    }
    // Matches by prefix and takes the first hit, so a test can name an entry by its point name
    // without its coordinates.
    void Select(const std::string& entryStart) {
        for (int i = 0; i < dlg.BasesList->Items().Count(); ++i)
            if (dlg.BasesList->Items()[i].rfind(entryStart, 0) == 0) {
                dlg.BasesList->SetItemIndex(i);
                return;
            }
        FAIL() << "no entry " << entryStart;
    }
    // The area name is set before showing because the dialog picks its area and loads that area's
    // points when shown.
    void Show(const std::string& areaName) {
        dlg.AreaName = areaName;
        dlg.Show();
    }

    TFormPickPosition dlg{nullptr};
    TMapNavPointList points;
    TBitmap icon{8, 8, pf1bit};
};

} // namespace

TEST_F(PickPositionTest, ListsTheAreasAndThePointsOfTheChosenOne) {
    AddArea(3, "North");
    AddArea(7, "East");
    AddArea(9, "Empty");
    AddPoint(3, "HOME", 49.5, -122.25, 12.5);
    AddPoint(3, "B1", 49.25, -122.5, 0);
    AddPoint(7, "X", 50, -121, 1);
    // This point is left over from before. After showing North only North's two points remain, so
    // showing replaces the list instead of adding to it.
    points.insert({1, 1, 1, clWhite, nullptr}); // what the map showed before

    Show("North");
    EXPECT_EQ(dlg.ComboBoxArea->Text(), "North");
    EXPECT_EQ(dlg.AreaID, 3);
    // Latitude and longitude print with six decimals and altitude with two, so 12.5 shows as
    // "12.50" and 0 as "0.00".
    EXPECT_EQ(Listed(),
              (std::vector<std::string>{"B1 Lati: 49.250000 Longi: -122.500000 Alti: 0.00",
                                        "HOME Lati: 49.500000 Longi: -122.250000 Alti: 12.50"}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.begin()->Lati, 49.25); // by latitude
    EXPECT_EQ(points.begin()->PenColor, clRed);
    EXPECT_EQ(points.begin()->Marker, &icon);
    EXPECT_EQ(dlg.LastAreaID, 9);

    // Selecting the way a user would updates AreaID, the list box and the map points at once, and
    // the area with no points leaves both lists empty.
    dlg.ComboBoxArea->SelectByUser(dlg.ComboBoxArea->Items().IndexOf("Empty"));
    EXPECT_EQ(dlg.AreaID, 9);
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(points.empty());
    dlg.Hide();

    // Without a wanted area the first one is chosen; an unknown one chooses none.
    Show("");
    // The result is East rather than North, which has the lowest id and is the first row, so the
    // first combo item follows some order other than the table's.
    EXPECT_EQ(dlg.AreaName, "East");
    EXPECT_EQ(Listed().size(), 1u);
    dlg.Hide();
    Show("Gone");
    EXPECT_EQ(dlg.ComboBoxArea->ItemIndex(), -1);
    EXPECT_EQ(dlg.AreaID, -1);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(PickPositionTest, NewAreasAreNumberedOnAndTheirNamesChecked) {
    Show("");
    EXPECT_EQ(dlg.ComboBoxArea->Items().Count(), 0);

    // The queued answer is what the input prompt opened by the add button returns.
    Screen().Script().AnswerInput(std::string("Alpha"));
    dlg.ButtonAddArea->Click();
    EXPECT_EQ(dlg.ComboBoxArea->Text(), "Alpha");
    EXPECT_EQ(dlg.AreaID, 1);
    EXPECT_TRUE(dlg.Visible());

    AddArea(3, "C");
    AddArea(7, "D");
    dlg.Hide();
    Show("C");
    Screen().Script().AnswerInput(std::string("Bravo"));
    dlg.ButtonAddArea->Click();
    // Ids 1, 3 and 7 exist, so the next one is 8, the highest plus one.
    EXPECT_EQ(dlg.AreaID, 8);

    // Refused names leave the table as it was; the existing name is chosen.
    Screen().Script().AnswerInput(std::string(""));
    dlg.ButtonAddArea->Click();
    Screen().Script().AnswerInput(std::string("C"));
    dlg.ButtonAddArea->Click();
    // This answer carries no value, and like the refused names it adds no area.
    Screen().Script().AnswerInput(std::nullopt);
    dlg.ButtonAddArea->Click();
    EXPECT_EQ(dlg.AreaID, 3);
    EXPECT_EQ(dlg.ComboBoxArea->Items().Count(), 4);
    const auto& shown = Screen().Script().Shown();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "The area name must not be empty"),
              shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "This Area name already exists"), shown.end());
}

TEST_F(PickPositionTest, NewPointsAreRangeCheckedAndStored) {
    AddArea(2, "Field");
    Show("Gone");
    // With no area selected, adding a point throws instead of writing a row.
    EXPECT_THROW(dlg.ButtonAddNew->Click(), ENoAreaIDAssigned);
    dlg.ComboBoxArea->SelectByUser(0);

    // Latitudes of ±90 and longitudes of ±180 are refused while ±89.5 and ±179.5 pass. Altitudes
    // are accepted from -1000 to 60000 inclusive and refused half a metre outside that range.
    struct Case {
        double Lat, Lon, Alt;
        const char* Error; // nullptr: stored
    } cases[] = {
        {90, 0, 0, "The latitude is out of range"},
        {-90, 0, 0, "The latitude is out of range"},
        {10, 180, 0, "The longitude is out of range"},
        {10, -180, 0, "The longitude is out of range"},
        {10, 20, 60000.5, "The Altitude is out of range"},
        {10, 20, -1000.5, "The Altitude is out of range"},
        {89.5, 179.5, 60000, nullptr},
        {-89.5, -179.5, -1000, nullptr},
    };
    int stored = 0;
    for (const Case& c : cases) {
        // The name counts only stored points, so every refused case reuses "P0" and the two
        // accepted ones become "P0" and "P1".
        dlg.EditPointName->SetText("P" + std::to_string(stored));
        dlg.SetLatitude(c.Lat);
        dlg.SetLongitude(c.Lon);
        dlg.SetAltitude(c.Alt);
        dlg.Altitude = c.Alt; // the edit shows one decimal
        if (c.Error != nullptr) {
            try {
                dlg.ButtonAddNew->Click();
                ADD_FAILURE() << "stored " << c.Lat << " " << c.Lon << " " << c.Alt;
            } catch (const EBadAreaValues& e) {
                EXPECT_EQ(e.Message(), c.Error);
            }
        } else {
            dlg.ButtonAddNew->Click();
            ++stored;
        }
    }
    EXPECT_EQ(StoredNames(2), (std::vector<std::string>{"P0", "P1"}));
    EXPECT_EQ(Listed().size(), 2u);
    EXPECT_EQ(points.size(), 2u);

    // What the edits show is stored, also when the edit was not left.
    dlg.EditPointName->SetText("Typed");
    dlg.MaskEditLati->SetText("12.5");
    // Item 0 of the hemisphere box makes the typed 12.5 a southern latitude, read back as -12.5.
    dlg.ComboBoxNorthSouth->SetItemIndex(0);
    dlg.ButtonAddNew->Click();
    EXPECT_DOUBLE_EQ(dlg.Latitude(), -12.5);
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(PickPositionTest, AltitudeEditToleratesTheStartOfANumber) {
    struct Case {
        const char* Text;
        double Altitude;
        bool Raises;
    } cases[] = {{"-", 0, false},
                 {"1.", 1, false},
                 {"ab", 0, false},
                 {"abc", 0, true},
                 {"-12.5", -12.5, false}};
    // For "abc" the field still ends at 0 rather than the preset 99, even though setting the text
    // raises.
    for (const Case& c : cases) {
        // Presetting 99 lets each case prove that the text wrote the expected value, 0 included.
        dlg.Altitude = 99;
        if (c.Raises)
            EXPECT_THROW(dlg.editAltitude->SetText(c.Text), EConvertError) << c.Text;
        else
            dlg.editAltitude->SetText(c.Text);
        EXPECT_EQ(dlg.Altitude, c.Altitude) << c.Text;
    }
}

TEST_F(PickPositionTest, PointsArePickedAndDeletedByTheirWholeName) {
    AddArea(4, "Camp");
    AddPoint(4, "A", 49, -122, 1);
    // These names contain the entry's own labels, which checks that picking and deleting use the
    // whole stored name rather than the text up to the first label.
    AddPoint(4, "A Lati: x", 49.5, -122.5, 2.25);
    AddPoint(4, "Lati: first", 48, -121, 3);
    Show("Camp");

    Select("A Lati: x");
    dlg.BasesList->DblClick();
    EXPECT_EQ(dlg.PointName, "A Lati: x");
    EXPECT_EQ(dlg.EditPointName->Text(), "A Lati: x");
    EXPECT_DOUBLE_EQ(dlg.Latitude(), 49.5);
    EXPECT_DOUBLE_EQ(dlg.Longitude(), -122.5);
    EXPECT_EQ(dlg.editAltitude->Text(), "2.3");

    Select("Lati: first");
    dlg.BasesList->DblClick();
    EXPECT_EQ(dlg.PointName, "Lati: first");

    // Delete asks first; Cancel keeps the point.
    Select("A Lati: x");
    dlg.BasesList->SetFocus();
    Screen().Script().AnswerMessage(mrCancel);
    Screen().Keyboard().Press(VK_DELETE, 0, &dlg);
    Screen().Keyboard().Release(VK_DELETE, 0, &dlg);
    EXPECT_EQ(StoredNames(4).size(), 3u);
    Screen().Script().AnswerMessage(mrOk);
    Screen().Keyboard().Press(VK_DELETE, 0, &dlg);
    Screen().Keyboard().Release(VK_DELETE, 0, &dlg);
    // Only "A Lati: x" is gone. "A", whose entry begins with the same "A Lati: ", stays.
    EXPECT_EQ(StoredNames(4), (std::vector<std::string>{"A", "Lati: first"}));
    EXPECT_EQ(Listed().size(), 2u);
    EXPECT_EQ(points.size(), 2u);
    // One confirmation is asked per Delete press, so two presses show two messages.
    EXPECT_EQ(std::count(Screen().Script().Shown().begin(), Screen().Script().Shown().end(),
                         "Delete the selected base location?"),
              2);
}

TEST(PickPositionEntry, SplitsTheEntryItMakes) {
    // The names include an empty one and ones holding the labels, and each must split back
    // unchanged next to the six- and two-decimal numbers.
    for (const std::string name : {"", "HOME", "Lati: Longi: Alti:", "x Alti: 3"}) {
        const std::string entry = TFormPickPosition::EntryText(name, -49.25, 122.5, -3);
        std::string n, lat, lon, alt;
        ASSERT_TRUE(TFormPickPosition::SplitEntry(entry, n, lat, lon, alt)) << entry;
        EXPECT_EQ(n, name);
        EXPECT_EQ(lat, "-49.250000");
        EXPECT_EQ(lon, "122.500000");
        EXPECT_EQ(alt, "-3.00");
    }
    std::string n, lat, lon, alt;
    EXPECT_FALSE(TFormPickPosition::SplitEntry("garbled", n, lat, lon, alt));
}
