// The statistics list on the running cockpit: its lines for each kind of
// receiver link, where they lead, and the L-band details of the OEM4 receiver.

#include "JobFixture.h"
#include "cockpit/TComLinkControl.h"
#include "devices/ReceiverClasses.h"
#include "devices/TNovatel4Com.h"

namespace {

// Fixture for the statistics list of a running cockpit. Open asks the form for the list directly
// and stops the test unless the stats panel is the one shown, so later ListItems calls read that
// list. Lines returns the items with a machine-dependent first line cut down to a fixed text.
class StatusList : public JobTest {
protected:
    void Open() {
        form->HandleStatsRequest();
        ASSERT_EQ(Panel(), F::pnStats);
    }
    // The lines with a start that depends on the machine cut to that start.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines = ListItems();
        // rfind from position 0 is a prefix test. An empty list comes back unchanged, and so does
        // a first line that does not start with "HPT is ".
        if (!lines.empty() && lines[0].rfind("HPT is ", 0) == 0)
            lines[0] = "HPT is ...";
        return lines;
    }
};

TEST_F(StatusList, WithoutAReceiverFourLinesAndTheLaserLineFollowsItsSetting) {
    StartCockpit();
    // From the bag page of the pad: down, held until it selects.
    Press(Down);
    Run(700);
    Release(Down);
    Run(300);
    ASSERT_EQ(Panel(), F::pnStats);
    EXPECT_EQ(form->ListPanel->caption(), "Job Statistics");
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"HPT is ...", "Run Checklists ->",
                                        "Laser Distance Center at 2.0 m", "Fixing Problems ->"}));
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 0);
    Shot("cockpit-statistics");

    // The list is built when it is requested, so after changing the setting Open must run again
    // before the third line shows the disabled text.
    form->Settings.LASER_ALTI_HOLD_ENABLED = false;
    Open();
    EXPECT_EQ(ListItems()[2], "Laser Distance DISABLED ->");
    ChooseIndex(0); // no action: nothing changes
    EXPECT_EQ(ListItems()[2], "Laser Distance DISABLED ->");
    // While the laser is disabled, choosing its line opens another list, which the caption shows.
    ChooseIndex(2);
    EXPECT_EQ(form->ListPanel->caption(), "Laser Altimeter Settings");
}

TEST_F(StatusList, TheDiffStatusOfEachReceiverKind) {
    StartCockpit();
    struct TCase {
        TReceiverClass Kind;
        bool Simulator;
        uint8_t Status;
        std::vector<std::string> Last;
    };
    // Each case gives the receiver kind, the simulator mode, the GPS status byte, and the lines
    // expected after the four that every kind shares.
    const TCase cases[] = {
        {TReceiverClass::Javad,
         false,
         4,
         {"SVs: 9 GPS, 2 Glonass ", "Running RTK Differential Service"}},
        {TReceiverClass::Ashtec,
         false,
         0,
         {"SVs: 9 GPS, 2 Glonass ", "No GPS Service Available at present"}},
        {TReceiverClass::Sim,
         true,
         2,
         {"SVs: 9 GPS, 2 Glonass ", "WAAS. More:->", "Choose Differential Source ->"}},
    };
    for (const TCase& c : cases) {
        // Setting 9 GPS and 2 Glonass satellites produces the "SVs:" line, which ends in a space.
        TGeneralCom& link = UseReceiver(c.Kind);
        link.Position.GpsSatellites = 9;
        link.Position.GlonassSatellites = 2;
        globals->SimulatorMode = c.Simulator;
        form->GPSStatus = c.Status;
        Open();
        const std::vector<std::string> items = ListItems();
        // For example, the Javad case expects 4 + 2 = 6 lines, and the comparison starts at index
        // 4.
        ASSERT_EQ(items.size(), 4 + c.Last.size());
        EXPECT_EQ(std::vector<std::string>(items.begin() + 4, items.end()), c.Last);
        Shown.clear();
        // Index 5 is the second case line. Only the simulator's WAAS line shows a message when
        // chosen; for the other kinds choosing it shows nothing.
        ChooseIndex(5);
        if (c.Simulator) {
            EXPECT_EQ(Shown,
                      std::vector<std::string>{"In the actual unit WAAS stats would be given"});
        } else {
            EXPECT_TRUE(Shown.empty());
        }
        EXPECT_EQ(ListItems(), items) << "the list stays";
    }
}

TEST_F(StatusList, AnOEM4ReceiverGivesItsLBandDetailsAndIsAskedForItsReports) {
    StartCockpit();
    // The cast relies on UseReceiver returning a TNovatel4Com for this kind.
    auto& link = static_cast<TNovatel4Com&>(UseReceiver(TReceiverClass::Novatel4));
    TNovatel4Decoding& d = *link.Decoder();
    d.PositionTypeText = "OMNISTAR";
    d.LBandInfo.SerialNumber = "738";
    d.LBandInfo.VbsSubscription = "COMMERCIAL";
    d.VbsExpiry = EncodeDate(2020, 4, 6);
    d.HpSubscription = "UNASSIGNED";
    // The fields are traced into the detail lines: 43.62 is shown as 43.6, 1225.4 as 1225, updates
    // 3 and 1 as "3/1", 7 bytes fed, and the status texts LOCK, OK, FAIL and NOTUSED.
    d.LBandStat = {"", "1547547", 43.62, 1225.4, "LOCK", "OK", 12, 3, 1, "FAIL", 7, "NOTUSED"};
    Open();
    // Opening the list sends the receiver four requests besides building the lines.
    EXPECT_EQ(link.CommandCount(), 4u) << "the L-band and receiver status requests";
    const std::vector<std::string> items = ListItems();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5], "OMNISTAR. More:->");
    EXPECT_EQ(items[6], "Choose Differential Source ->");

    // The OMNISTAR line opens the L-band details in the same panel: the caption stays and only
    // ListMode changes. The HP expiry is never set here, and the list prints it as shown.
    ChooseIndex(5);
    const std::vector<std::string> details = {
        "Serial No: 738",
        "Carrier-to-Noise Ratio (min needed is 5): 43.6",
        "Lock Time (s): 1225",
        "VBS Subscription Type: COMMERCIAL",
        "VBS Expiry: Apr 06,2020",
        "Standard Updates received/missed: 3/1",
        "HP Subscription Type: UNASSIGNED",
        "HP Expiry: Dec 30,1899",
        "Bytes fed to HP or XP process: 7",
        "L-Band Signal Status: LOCK",
        "VBS Tracking Status: OK",
        "Status from the HP or XP process: FAIL",
        "HP Status: NOTUSED",
    };
    EXPECT_EQ(ListItems(), details);
    EXPECT_EQ(form->ListPanel->caption(), "Job Statistics");
    EXPECT_EQ(form->ListMode, F::lmExtraDiffInfo);
    Shot("cockpit-lband-details");
    // In the detail mode Enter has no action, so the list and panel stay as they were.
    Tap(Down);
    Tap(Enter); // choosing a line does nothing
    EXPECT_EQ(ListItems(), details);
    EXPECT_EQ(Panel(), F::pnStats);
}

} // namespace
