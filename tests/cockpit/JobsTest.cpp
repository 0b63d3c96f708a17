// Areas, lines and bag counts on the running cockpit, on the card's real
// bag tables and data safe.

#include "JobFixture.h"
#include "cockpit/CockpitErrors.h"
#include "display/TMapCode.h"

namespace {

class Jobs : public JobTest {
protected:
    // Reads AREAS with no named index, so in key order, and closes it again after, so the next
    // AddArea or the form's own reads open it fresh.
    std::vector<int> AreaIDs() {
        TTable& t = *bagData.TableAreas;
        t.Close();
        t.SetIndexName("");
        t.Open();
        std::vector<int> ids;
        for (t.First(); !t.Eof(); t.Next())
            ids.push_back(t.FieldByName("AreaID").AsInteger());
        t.Close();
        return ids;
    }
};

TEST_F(Jobs, TheAreaListDropsRowsWithoutAnAreaAndAddsTheDemoAreaOnce) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<int, const char*>> Rows;
        std::vector<std::string> Items;
        std::vector<int> IDs;
        bool NoAreasMessage;
    };
    // In the first case the rows with IDs 0 and -3 leave the table as well as the list, so only
    // the demo area's ID 1 remains. In the second, -1 goes, 5 and 7 stay, ID 1 is added, and the
    // list sorts by name after Cancel: Able, Demo Area, North.
    const TCase cases[] = {
        {"only rows without an area",
         {{0, "Junk"}, {-3, "Old"}},
         {"Cancel", "Demo Area"},
         {1},
         true},
        {"areas but no area 1",
         {{-1, "Old"}, {5, "North"}, {7, "Able"}},
         {"Cancel", "Able", "Demo Area", "North"},
         {1, 5, 7},
         false},
    };
    StartCockpit();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The table is closed before emptying, so each case starts from an empty AREAS.
        bagData.TableAreas->Close();
        bagData.TableAreas->EmptyTable();
        for (const auto& [id, name] : c.Rows)
            AddArea(id, name);
        // Messages are cleared so that the no-areas message is checked for this case alone.
        Shown.clear();
        form->SetUpAndShowAreaList();
        form->SetUpAndShowAreaList(); // built again: the demo area is not added twice
        EXPECT_EQ(ListItems(), c.Items);
        EXPECT_EQ(AreaIDs(), c.IDs);
        EXPECT_EQ(WasShown("No Areas are Defined"), c.NoAreasMessage);
        EXPECT_EQ(Panel(), F::pnAreas);
    }
}

// Cancel with no area chosen yet takes the demo area (ID 1) and sets job state 4. Once a real area
// is chosen, a later Cancel keeps it.
TEST_F(Jobs, CancelBeforeAnyAreaTakesTheDemoAreaAndLaterChangesNothing) {
    AddArea(5, "North");
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("Cancel");
    EXPECT_EQ(globals->JobState, 4);
    EXPECT_EQ(form->CurrentAreaID, 1);
    EXPECT_EQ(bagData.UnitAreaID, 1);
    EXPECT_EQ(form->CurrentAreaName, "Demo Area");
    EXPECT_NE(Panel(), F::pnAreas) << "the list is left";

    form->SetUpAndShowAreaList();
    Choose("North");
    ASSERT_EQ(form->CurrentAreaID, 5);
    form->SetUpAndShowAreaList();
    Choose("Cancel");
    EXPECT_EQ(form->CurrentAreaID, 5);
    EXPECT_EQ(form->CurrentAreaName, "North");
}

TEST_F(Jobs, TheLastAreaKeepsItsLastLineAndTheChoicesHoldAfterARestart) {
    AddArea(5, "North");
    AddArea(7, "South");
    AddBag(5, 3, 1, 49.0, -122.0);
    AddBag(5, 2, 2, 49.0, -122.0);
    AddBag(5, 3, 3, 49.0, -122.0);
    AddBag(7, 9, 1, 49.1, -122.1);
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("North");
    ASSERT_EQ(Panel(), F::pnLines);
    EXPECT_EQ(ListItems(),
              (std::vector<std::string>{"Cancel", "NSD", "No Flights Unfinished", "2", "3"}));
    Choose("3");
    EXPECT_EQ(form->CurrentLine, 3);
    EXPECT_EQ(form->GetSelectedLine(), 3);
    // A fresh constant reader shows that the area and line choices reached the data safe, not just
    // the form.
    const TBagConstants stored = ConstantsAfterRestart();
    EXPECT_EQ(stored.LAST_AREAID, 5);
    EXPECT_EQ(stored.LAST_AREANAME, "North");
    EXPECT_EQ(stored.LAST_SELECTED_LINE, 3);

    // Reopening the list preselects the last area, and choosing it again preselects its line.
    form->SetUpAndShowAreaList();
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), form->ListPanel->IndexOf("North"));
    Choose("North");
    EXPECT_EQ(form->GetSelectedLine(), 3) << "the last area keeps its line";
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), form->ListPanel->IndexOf("3"));
    form->SetUpAndShowAreaList();
    // Choosing a different area resets both the selected and the current line to -1.
    Choose("South");
    EXPECT_EQ(form->GetSelectedLine(), -1) << "another area clears it";
    EXPECT_EQ(form->CurrentLine, -1);
}

// Bags are ordered by distance from the aircraft at 49.0, -122.0. Point 20 (49.0005) is nearest,
// then 11, then 10. Area 7's bag is left out, so the count is 3. A placed bag with no recorded
// place takes its planned position.
TEST_F(Jobs, TheAreasBagsAreListedByPositionAndCountedByLine) {
    AddArea(5, "North");
    AddBag(5, 1, 10, 49.002, -122.0);
    AddBag(5, 1, 11, 49.001, -122.0, true); // placed, where is not known
    AddBag(5, 2, 20, 49.0005, -122.0);
    AddBag(7, 1, 1, 48.0, -122.0); // another area
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("North");
    std::vector<int> order;
    for (const TBagRecord& bag : form->AreaBagList)
        order.push_back(bag.PointID);
    EXPECT_EQ(order, (std::vector<int>{20, 11, 10}));
    const TBagRecord& placed = form->AreaBagList[1];
    EXPECT_EQ(placed.IsPlaced, 1);
    EXPECT_DOUBLE_EQ(placed.PlacedLati, placed.Lati);
    EXPECT_EQ(form->MapCode()->BagList().size(), 3u);
    EXPECT_EQ(form->AreaBagCount, 3);

    Choose("1");
    EXPECT_EQ(form->LabelEnunciation->Caption(), "Line:1 Deploy:1 Retrieve:1 ");
    EXPECT_EQ(form->LineBagCount, 2);
    form->PanelHandler->ShowPanel(F::pnPadBags);
    Shot("cockpit-bag-page");

    // "NSD" stops the counts until a line is chosen.
    form->ShowLineList();
    // With NSD chosen, ShowBagCounts leaves the cleared caption untouched. Choosing a line ends
    // NSD mode and restores the counts.
    Choose("NSD");
    EXPECT_TRUE(form->NSDMode);
    form->LabelEnunciation->SetCaption("");
    form->ShowBagCounts();
    EXPECT_EQ(form->LabelEnunciation->Caption(), "");
    form->ShowLineList();
    Choose("2");
    EXPECT_FALSE(form->NSDMode);
    EXPECT_EQ(form->LabelEnunciation->Caption(), "Line:2 Deploy:1 Retrieve:0 ");
}

// An area with no bags shows both messages and cuts the panel cycle to the idle panels. An unknown
// area name throws, leaving area ID 0 and the caption "No Area".
TEST_F(Jobs, AnAreaWithoutBagsOffersNoLinesAndAMissingAreaIsReported) {
    AddArea(5, "North");
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("North");
    EXPECT_TRUE(WasShown("There are no bag locations assigned for the selected area"));
    EXPECT_TRUE(WasShown("No Lines are assigned to this area"));
    EXPECT_EQ(form->PanelHandler->CycleSet, F::IdlePanelIds);

    EXPECT_THROW(form->SelectArea("Nowhere"), EMainFormError);
    EXPECT_EQ(form->CurrentAreaID, 0);
    EXPECT_EQ(form->LabelEnunciation->Caption(), "No Area");
}

} // namespace
