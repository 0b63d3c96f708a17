// Bag targets on the running cockpit: the nearest-bag search, the nav list
// lock, deploy and retrieve pulses from the parallel port and the D and R
// keys, and what they write into the card's bag and flight tables.

#include "JobFixture.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "platform/portio/TPortScript.h"

namespace {

// About 11 m of latitude.
constexpr double TenMetres = 0.0001;

class BagTargets : public JobTest {
protected:
    // Area 5 "North" chosen and the given line selected.
    void ChooseAreaAndLine(const std::string& line) {
        AddArea(5, "North");
        StartCockpit();
        form->SetUpAndShowAreaList();
        Choose("North");
        Choose(line);
    }

    // The nearest-bag search runs while point navigation shows.
    void SearchFromPointNavigation() {
        form->PanelHandler->ShowPanel(F::pnPointNav);
        Run(500);
    }

    // A D or R key pulse of `ms`.
    void KeyPulse(WORD key, int64_t ms) {
        Tap(key, 0);
        Run(ms);
        Tap(key, 300);
    }
};

TEST_F(BagTargets,
       TheNearestBagIsSoughtOnTheSelectedLineWhileDeployingAndOnEveryLineWhileRetrieving) {
    AddBag(5, 1, 1, 49.0, -122.0 + 20 * TenMetres);
    AddBag(5, 1, 2, 49.0, -122.0 + 20 * TenMetres); // the same place: the first one wins
    AddBag(5, 2, 3, 49.0, -122.0 + 2 * TenMetres);
    ChooseAreaAndLine("1");
    FlyTo(49.0, -122.0);
    SearchFromPointNavigation();
    EXPECT_EQ(form->CurrentLine, 1);
    EXPECT_EQ(form->CurrentBagID, 1);
    EXPECT_TRUE(form->TargetIsBag);
    EXPECT_TRUE(form->Instruments->PointNav->bagLocationIsSet());
    form->fRunInstruments();
    Shot("cockpit-point-navigation-bag");

    // Retrieving looks at the placed bags of every line.
    for (TBagRecord& bag : form->AreaBagList)
        bag.IsPlaced = 1;
    form->SelectRetrieveMode(true);
    Run(500);
    EXPECT_EQ(form->CurrentLine, 2);
    EXPECT_EQ(form->CurrentBagID, 3);

    BagConstants().RETRIEVE_ONE_LINE_AT_A_TIME = true;
    form->StopBagSearch();
    Run(500);
    EXPECT_EQ(form->CurrentBagID, 1) << "the selected line only";
}

TEST_F(BagTargets, ASearchSlicedIntoLapsOfOneBagStillEndsWithTheNearest) {
    BagConstants().NEARPT_LAP_MAX = 1;
    AddBag(5, 1, 1, 49.0, -122.0 + 30 * TenMetres);
    AddBag(5, 1, 2, 49.0, -122.0 + 3 * TenMetres);
    AddBag(5, 1, 3, 49.0, -122.0 + 20 * TenMetres);
    ChooseAreaAndLine("1");
    FlyTo(49.0, -122.0);
    SearchFromPointNavigation();
    EXPECT_EQ(form->CurrentBagID, 2);
    EXPECT_TRUE(form->TargetIsBag);
}

TEST_F(BagTargets, AValidDeployPulseNearTheBagMarksItPlacedAndCompletesItsDeployItem) {
    AddBag(5, 1, 1, 49.0, -122.0);
    AddFlightItem(5, 1, 1, 0, 1, 1); // to deploy
    AddFlightItem(5, 1, 2, 1, 1, 1); // to retrieve afterwards
    ChooseAreaAndLine("1");
    FlyTo(49.0 + TenMetres, -122.0);
    SearchFromPointNavigation();
    ASSERT_EQ(form->CurrentBagID, 1);

    // The spray input (port A bit 5) goes low for 200 ms: a deploy.
    ports->Load(TPortScript::Parse("at 100 bit 0x78 5 0\nat 300 bit 0x78 5 1\n", "test"));
    Run(600, true);
    const TBagRow bag = Bag(5, 1, 1);
    EXPECT_TRUE(bag.Placed);
    EXPECT_NEAR(bag.PlacedLati, 49.0 + TenMetres, 1e-9) << "where the trigger went on";
    EXPECT_TRUE(WasShown("Bag Number: 1 is Placed"));
    EXPECT_EQ(FlightItemStatus(5, 1, 1), TDMBag::fsDeployed);
    EXPECT_EQ(FlightItemStatus(5, 1, 2), TDMBag::fsToRetrieve);
    EXPECT_EQ(form->AreaBagList[0].IsPlaced, 1);
    EXPECT_EQ(form->MapCode()->BagList()[0].IsPlaced, 1);
    EXPECT_NE(form->RawFeed.MarkPointType & (1u << 12), 0u) << "a deployed-bag mark";
    EXPECT_EQ(NavPointNames(5), std::vector<std::string>{"Last Bag"});

    // The same bag again.
    form->StopBagSearch();
    SearchFromPointNavigation();
    form->TargetDistance = 0;
    form->CurrentBagID = 1;
    KeyPulse('D', 200);
    EXPECT_TRUE(WasShown("line 1 bag 1 has ALREADY BEEN PLACED!!!"));
}

TEST_F(BagTargets, PulsesTooShortOrTooLongAndTriggersInTheWrongModeChangeNoBag) {
    AddBag(5, 1, 1, 49.0, -122.0);
    ChooseAreaAndLine("1");
    FlyTo(49.0, -122.0);
    SearchFromPointNavigation();
    ASSERT_EQ(form->CurrentBagID, 1);

    KeyPulse('D', 5000); // beyond MAX_DEPLOY_RETRIEVE_TIME
    EXPECT_FALSE(Bag(5, 1, 1).Placed);
    // Both edges within one cycle: only the last one is seen.
    Press('D');
    Release('D');
    Press('D');
    Release('D');
    Run(500);
    EXPECT_FALSE(Bag(5, 1, 1).Placed);

    KeyPulse('R', 200); // a retrieve while deploying
    EXPECT_TRUE(WasShown("You RETRIEVED while in DEPLOY mode"));
    EXPECT_FALSE(Bag(5, 1, 1).Retrieved);

    // Far from every bag a trigger only marks the spot.
    FlyTo(49.01, -122.0);
    form->StopBagSearch();
    SearchFromPointNavigation();
    Shown.clear();
    KeyPulse('D', 200);
    EXPECT_FALSE(Bag(5, 1, 1).Placed);
    EXPECT_NE(form->RawFeed.MarkPointType & (1u << 3), 0u) << "a deploy mark without bag";
    EXPECT_FALSE(WasShown("is Placed"));
}

TEST_F(BagTargets,
       APickOnTheNavListLocksTheTargetASecondPickReleasesItAndTheHeaderSwitchesToNavpoints) {
    AddBag(5, 1, 1, 49.0, -122.0);
    AddBag(5, 1, 2, 49.001, -122.0);
    ChooseAreaAndLine("1");
    TListPanel* nav = form->NavListPanel;
    ASSERT_EQ(Items(nav).size(), 4u);
    EXPECT_EQ(Items(nav)[0], "Navpoints");

    form->PanelHandler->ShowPanel(F::pnNavList);
    nav->SetSelectedIndex(3);
    Tap(Enter);
    EXPECT_EQ(Panel(), F::pnPointNav);
    EXPECT_TRUE(nav->navIsFrozen());
    EXPECT_EQ(nav->specialSelectedIndex(), 3);
    EXPECT_EQ(form->CurrentBagID, 2);
    EXPECT_EQ(form->TargetName, "line: 1 Bag: 2");
    EXPECT_TRUE(form->Instruments->PointNav->LocationIsFrozen);

    EXPECT_TRUE(form->SelectNavItem(3));
    EXPECT_FALSE(nav->navIsFrozen()) << "the lock is released";
    EXPECT_TRUE(form->Instruments->PointNav->bagLocationIsSet()) << "the target stays";

    EXPECT_FALSE(form->SelectNavItem(0));
    EXPECT_TRUE(form->NavpointMode);
    form->SelectNavItem(0);
    EXPECT_FALSE(form->NavpointMode);
}

TEST_F(BagTargets, AFlightLeadsFromItemToItemAsItsBagsAreDeployed) {
    AddBag(5, 1, 1, 49.0, -122.0);
    AddBag(5, 1, 2, 49.01, -122.0);
    AddFlightItem(5, 4, 1, 0, 1, 1);
    AddFlightItem(5, 4, 2, 0, 1, 2);
    ChooseAreaAndLine("Flights");
    EXPECT_TRUE(bagData.FlightMode);
    EXPECT_EQ(form->NavListPanel->caption(), "Flight 4 Nav points:");
    EXPECT_EQ(form->CurrentBagID, 1) << "the first item is the target";
    EXPECT_TRUE(form->NavListPanel->navIsFrozen());

    FlyTo(49.0, -122.0);
    KeyPulse('D', 200);
    EXPECT_TRUE(Bag(5, 1, 1).Placed);
    EXPECT_EQ(FlightItemStatus(5, 4, 1), TDMBag::fsDeployed);
    EXPECT_EQ(form->CurrentBagID, 2) << "the next item follows";
    EXPECT_TRUE(form->NavListPanel->navIsFrozen());
}

TEST_F(BagTargets, TheBackgroundMapSwitchesFromTheMainPage) {
    StartCockpit();
    TMap* map = form->MapCode()->MapPanel;
    const bool before = map->BackMapBaseEnabled();
    form->PanelHandler->ShowPanel(F::pnPadMain);
    Run(200);
    Press(Right);
    Run(700);
    Release(Right);
    Run(300);
    EXPECT_NE(map->BackMapBaseEnabled(), before);
}

} // namespace
