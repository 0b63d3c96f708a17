// Navpoints on the running cockpit: the names offered, storing one where the
// aircraft is with the nearest bag in its name, and the demo area's lines.

#include "JobFixture.h"

namespace {

class Navpoints : public JobTest {
protected:
    std::string NameFile() const { return "D/Kestrix/navptlst.txt"; }

    // "Add Nav Point" on the bag page, and a choice on its list.
    void AddNavPoint(const std::string& name) {
        form->AddNavPointHere();
        ASSERT_EQ(Panel(), F::pnAddNavPoint);
        Choose(name);
    }
};

TEST_F(Navpoints, TheNamesComeFromTheCardsNameFileWhichIsMadeWhenMissing) {
    StartCockpit();
    EXPECT_FALSE(std::filesystem::exists(sandbox.Native(NameFile())));
    form->PanelHandler->ShowPanel(F::pnPadBags);
    Run(200);
    Tap(Enter); // the middle button: a nav point here
    ASSERT_EQ(Panel(), F::pnAddNavPoint);
    EXPECT_EQ(form->ListPanel->caption(), "Adding New Nav Point");
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "HOME", "STAGING", "HELIPAD"}));
    EXPECT_EQ(sandbox.ReadFile(NameFile()), "HOME\r\nSTAGING\r\nHELIPAD\r\n");
    Shot("cockpit-add-nav-point");

    Tap(Enter); // "Cancel" stores nothing
    EXPECT_TRUE(NavPointNames(0).empty());
    EXPECT_NE(Panel(), F::pnAddNavPoint);

    sandbox.MakeFile(NameFile(), "BASE\nFUEL DUMP\n\n");
    form->AddNavPointHere();
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "BASE", "FUEL DUMP"}));
}

TEST_F(Navpoints, AStoredNavpointNamesItsNearestBagIsNumberedWhenTakenAndBecomesTheTarget) {
    AddArea(5, "North");
    AddBag(5, 3, 17, 49.0, -122.0);
    AddBag(5, 3, 18, 49.01, -122.0);
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("North");
    Choose("3");
    FlyTo(49.0001, -122.0);
    AddNavPoint("HOME");
    AddNavPoint("HOME");
    EXPECT_EQ(NavPointNames(5), (std::vector<std::string>{"HOME:3;17", "HOME:3;17.1"}));
    EXPECT_EQ(form->LastNavPointChoice, 1);

    // The newest one is on the nav list and locked as the target.
    TListPanel* nav = form->NavListPanel;
    ASSERT_TRUE(nav->navIsFrozen());
    EXPECT_EQ(nav->LastSelectedItem(), "HOME:3;17.1");
    EXPECT_EQ(form->TargetName, "HOME:3;17.1");
    EXPECT_FALSE(form->TargetIsBag);
}

TEST_F(Navpoints, InTheDemoAreaADemoLineNameAddsATestPatternBagToThatLine) {
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("Cancel"); // the demo area
    ASSERT_EQ(form->CurrentAreaID, 1);
    FlyTo(49.5, -122.5);
    form->AddNavPointHere();
    EXPECT_EQ(ListItems().back(), "Demo Area Line: 900");
    Choose("Demo Area Line: 300");
    EXPECT_TRUE(WasShown("Adding Point: 100 to Test Pattern"));
    AddNavPoint("Demo Area Line: 300");
    for (int point : {100, 101}) {
        const TBagRow bag = Bag(1, 300, point);
        EXPECT_TRUE(bag.Found) << point;
        EXPECT_FALSE(bag.Placed) << point;
    }
    ASSERT_EQ(form->AreaBagList.size(), 2u);
    EXPECT_EQ(form->AreaBagList[0].LineID, 300);
    EXPECT_NEAR(form->AreaBagList[0].Lati, 49.5, 1e-9);
    EXPECT_EQ(form->CurrentLine, 300);
    EXPECT_TRUE(NavPointNames(1).empty()) << "no navpoint is stored";
}

} // namespace
