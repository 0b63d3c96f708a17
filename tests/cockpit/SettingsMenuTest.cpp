// The settings menus and value lists on the running cockpit, the settings
// they write back into the card's data safe, and the start-up operations that
// go with them.

#include "JobFixture.h"
#include "cockpit/TComLinkControl.h"
#include "core/TCoordConvert.h"
#include "devices/ReceiverClasses.h"
#include "devices/TNovatel4Com.h"
#include "devices/TlptCtrl.h"
#include "display/TCurveNav.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "platform/gui/TMemo.h"
#include "platform/os/FileSystem.h"

#include <cmath>

namespace {

// Helpers for driving the statistics list and its submenus on a running cockpit, plus a restart on
// the same card that checks which settings persist.
class SettingsMenu : public JobTest {
protected:
    TNovatel4Com& UseOEM4Receiver() {
        // The static_cast assumes UseReceiver returns the link made for the requested class, here
        // Novatel4.
        return static_cast<TNovatel4Com&>(UseReceiver(TReceiverClass::Novatel4));
    }
    // The statistics list, then its item `index`.
    void OpenFromStatistics(int index) {
        form->HandleStatsRequest();
        ChooseIndex(index);
    }
    int Selected() const { return form->ListPanel->GetSelectedIndex(); }
    void MakeChecklist(const std::string& name, const std::string& text) {
        sandbox.MakeFile("D/Kestrix/Checklists/" + name, text);
    }
    // The form is made anew on the same card, as at the next start.
    void Restart() {
        // The button port thread is stopped before the form is destroyed, so it no longer runs
        // against the freed form.
        form->ButtonLoader->StopPortThread();
        form.reset();
        // Constants are reset to their defaults, so after the restart any non-default value must
        // have been read back from the card.
        BagConstants() = TBagConstants{};
        form = std::make_unique<F>(nullptr);
        StartCockpit();
        // Menu settings are read after StartCockpit, which is the order in which these tests
        // expect saved values to take effect.
        form->ReadMenuSettings();
    }
};

TEST_F(SettingsMenu, ASingleChecklistSkipsTheMenuAndItsLastLineLeavesTheList) {
    // A single file bypasses the file menu, and each CRLF-ended line becomes one list item.
    MakeChecklist("Preflight.txt", "Fuel\r\nOil\r\nBelts\r\n");
    StartCockpit();
    OpenFromStatistics(1);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Fuel", "Oil", "Belts"}));
    EXPECT_EQ(form->ListMode, F::lmChecklist);
    EXPECT_EQ(Shown.back(),
              "Use fire button to mark and advance in List, or Window button to abandon.");
    Tap(Enter);
    Tap(Enter);
    // Each Enter marks the selected line with '>' and moves to the next one: after two Enters,
    // Fuel and Oil are marked and index 2 is selected.
    EXPECT_EQ(ListItems(), (std::vector<std::string>{">Fuel", ">Oil", "Belts"}));
    EXPECT_EQ(Selected(), 2);
    Tap(Enter);
    EXPECT_NE(Panel(), F::pnStats) << "the last line leaves the list";
}

TEST_F(SettingsMenu, CompletedChecklistsAreMarkedAndTheNextOneIsOffered) {
    StartCockpit();
    OpenFromStatistics(1);
    // With no checklist files, the list stays in statistics mode and only a message is shown.
    EXPECT_EQ(Shown.back(), "No checklists were found.");
    EXPECT_EQ(form->ListMode, F::lmStats);

    MakeChecklist("A-start.txt", "Master on\r\n");
    MakeChecklist("B-climb.txt", "Flaps up\r\nPower set\r\n");
    MakeChecklist("C-land.txt", "");
    OpenFromStatistics(1);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"A-start.txt", "B-climb.txt", "C-land.txt"}));
    EXPECT_EQ(Shown.back(), "Change window to exit.  Fire button selects a List.");
    EXPECT_EQ(Selected(), 0);

    ChooseIndex(1);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Flaps up", "Power set"}));
    Tap(Enter);
    Tap(Enter);
    EXPECT_EQ(form->ListMode, F::lmChecklistFiles) << "back on the menu";
    // Finishing every line of B-climb returns to the file menu with that file marked and the next
    // file, index 2, selected.
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"A-start.txt", ">B-climb.txt", "C-land.txt"}));
    EXPECT_EQ(Selected(), 2);

    Shown.clear();
    ChooseIndex(2);
    // An empty file shows exactly one message and leaves the menu open.
    EXPECT_EQ(Shown,
              std::vector<std::string>{"The selected list was empty.  Change window to exit."});
    EXPECT_EQ(form->ListMode, F::lmChecklistFiles);
}

TEST_F(SettingsMenu, LaserValueListsInMetresAndFeet) {
    StartCockpit();
    form->Settings.LASER_ALTI_HOLD = 10.1;
    OpenFromStatistics(2);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{
                               "Laser Distance Display ENABLED",
                               "Laser Distance Center: 10.1 Meters ->",
                               "Instrument Display Range: 2 Meters ->",
                               "Text of Laser Distance DISPLAYED",
                           }));
    ChooseIndex(1);
    EXPECT_EQ(form->ListPanel->caption(), "Laser Altimeter Center Value");
    // The metre list has 223 entries. A hold of 10.1 preselects index 32, "10 Meters", which comes
    // right after 9.75 at index 31 (0.25 m apart).
    ASSERT_EQ(ListItems().size(), 223u);
    EXPECT_EQ(ListItems()[31], "9.75 Meters");
    EXPECT_EQ(Selected(), 32);
    EXPECT_EQ(ListItems()[32], "10 Meters");
    ChooseIndex(31);
    EXPECT_DOUBLE_EQ(form->Settings.LASER_ALTI_HOLD, 9.75);
    // The menu line shows one decimal, so 9.75 is displayed as 9.8.
    EXPECT_EQ(ListItems()[1], "Laser Distance Center: 9.8 Meters ->");
    ChooseIndex(2);
    EXPECT_EQ(Selected(), 0);
    ChooseIndex(24);
    EXPECT_DOUBLE_EQ(form->Settings.LASER_ALTI_RANGE, 50.0);
    ChooseIndex(3);
    EXPECT_EQ(ListItems()[3], "Text of Laser Distance NOT DISPLAYED");
    EXPECT_EQ(Selected(), 3);
    ChooseIndex(0);
    EXPECT_EQ(ListItems()[0], "Laser Distance Display DISABLED");

    BagConstants().CHOSEN_UNITS = 0; // feet
    form->ShowLaserSettings();
    // 9.75 m is about 31.99 ft, displayed as 32; the 50 m range is about 164.04 ft, displayed as
    // 164.
    EXPECT_EQ(ListItems()[1], "Laser Distance Center: 32 Feet ->");
    EXPECT_EQ(ListItems()[2], "Instrument Display Range: 164 Feet ->");
    ChooseIndex(1);
    ASSERT_EQ(ListItems().size(), 595u);
    EXPECT_EQ(ListItems()[0], "6 Feet");
    // The feet list starts at 6 and steps by 1 foot, so 32 ft is at index 26 and index 94 is 100
    // ft, which stores 30.48 m.
    EXPECT_EQ(Selected(), 26);
    ChooseIndex(94); // 100 feet
    EXPECT_NEAR(form->Settings.LASER_ALTI_HOLD, 30.48, 1e-9);
    ChooseIndex(2);
    EXPECT_EQ(ListItems()[0], "5 Feet");
    EXPECT_EQ(Selected(), 32);
}

// The beam choices are read at every start; DIFFERENTIAL_IS_DISABLED and the
// laser settings are written back but last only until the program ends.
TEST_F(SettingsMenu, DifferentialChoicesAreAppliedAndOnlyTheBeamSurvivesARestart) {
    StartCockpit();
    TNovatel4Com* link = &UseOEM4Receiver();
    OpenFromStatistics(6);
    ASSERT_EQ(ListItems().size(), 14u);
    // Seven of the 14 differential entries reach the link at once. The next two checks show what a
    // restart keeps.
    EXPECT_EQ(Selected(), 5) << "DEFAULT_CDGPS 3";

    Choose("Omnistar Central US");
    EXPECT_TRUE(BagConstants().USING_OMNISTAR);
    EXPECT_EQ(BagConstants().DEFAULT_OMNISTAR, 1);
    EXPECT_EQ(link->OmnistarBeam, 1) << "the receiver is told at once";
    EXPECT_EQ(Shown.back(), "Changes will take place on RESTART of system");
    EXPECT_EQ(Panel(), F::pnStats);
    form->Settings.LASER_ALTI_HOLD = 7.5;
    // The laser hold is saved to the card here, yet the restart below still gives the built-in
    // value.
    form->SaveSetting("LASER_ALTI_HOLD", &form->Settings.LASER_ALTI_HOLD, stReal);

    Restart();
    EXPECT_TRUE(BagConstants().USING_OMNISTAR);
    EXPECT_EQ(BagConstants().DEFAULT_OMNISTAR, 1);
    EXPECT_DOUBLE_EQ(form->Settings.LASER_ALTI_HOLD, 2.0) << "the compiled value again";
    link = &UseOEM4Receiver();
    OpenFromStatistics(6);
    // After the restart the saved Omnistar beam is preselected at index 7.
    EXPECT_EQ(Selected(), 7);
    Choose("Standard WAAS");
    EXPECT_EQ(BagConstants().DEFAULT_CDGPS, -1);
    EXPECT_FALSE(BagConstants().USING_OMNISTAR);
    EXPECT_FALSE(form->Settings.DIFFERENTIAL_IS_DISABLED);

    // A receiver that reported its channel configurations: no L-band choices;
    // switching the differential off is handed to the link at once.
    form->ChannelConfigKnown = true;
    OpenFromStatistics(6);
    // Once channel configurations are known, only the two non-L-band entries remain, with the
    // current WAAS choice at index 1.
    EXPECT_EQ(ListItems(),
              (std::vector<std::string>{"NO Differential (not recommended!)", "Standard WAAS"}));
    EXPECT_EQ(Selected(), 1);
    ChooseIndex(0);
    EXPECT_TRUE(form->Settings.DIFFERENTIAL_IS_DISABLED);
    EXPECT_TRUE(link->SatDiffDisabled);

    Restart();
    EXPECT_FALSE(form->Settings.DIFFERENTIAL_IS_DISABLED) << "each start has the differential on";
    EXPECT_EQ(BagConstants().DEFAULT_CDGPS, -1);
    EXPECT_FALSE(BagConstants().USING_OMNISTAR);
}

TEST_F(SettingsMenu, ServiceItemsSaveDiagnosticsAndAskBeforeAReceiverReset) {
    StartCockpit();
    UseOEM4Receiver();
    OpenFromStatistics(3);
    EXPECT_EQ(form->ListPanel->caption(), "Service Items:");
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "Reset Receiver",
                                                     "Save Diagnostics Information"}));
    ChooseIndex(2);
    EXPECT_EQ(form->ListPanel->caption(), "Job Statistics");
    // Saving diagnostics returns to the statistics list and writes the receiver's information to
    // Diagnostic.txt on drive D.
    EXPECT_NE(sandbox.ReadFile("D/Kestrix/Diagnostic.txt").find("Novatel 4 receiver info"),
              std::string::npos);

    OpenFromStatistics(3);
    ChooseIndex(1);
    // A receiver reset is not done right away; a choice panel asks first.
    EXPECT_EQ(Panel(), F::pnChoice);
    EXPECT_NE(form->MemoChoiceMessage->Text().find("Reset of Receiver"), std::string::npos);
    Tap(Right); // confirms
    EXPECT_TRUE(form->Settings.BUTTON_RESET_RECEIVER_ONESHOT);
    Restart();
    // The one-shot flag is written to the card and survives the restart.
    EXPECT_TRUE(form->Settings.BUTTON_RESET_RECEIVER_ONESHOT) << "kept until it is done";
}

TEST_F(SettingsMenu, TheMapScaleListSetsTheScaleOrCancels) {
    StartCockpit();
    TMap* map = form->MapCode() != nullptr ? form->MapCode()->MapPanel : nullptr;
    ASSERT_NE(map, nullptr);
    form->SelectPadState(F::ppMain);
    form->handleButtonFired(bpLM);
    EXPECT_EQ(Panel(), F::pnMapScales);
    EXPECT_EQ(form->ListPanel->caption(), "Selecting Map Scale");
    EXPECT_EQ(ListItems(),
              (std::vector<std::string>{"Cancel", "0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    // Cancel occupies index 0, so scale n is at index n + 1: MapScaleIndex 5 preselects index 6.
    EXPECT_EQ(Selected(), 6);
    Choose("Cancel");
    EXPECT_EQ(form->MapScaleIndex, 5);
    // Cancel leaves the scale unchanged and sets the panel cycle to the registered panels that are
    // also in MapScaleReturnIds.
    EXPECT_EQ(form->PanelHandler->CycleSet,
              F::MapScaleReturnIds & form->PanelHandler->RegisteredPanels());
    EXPECT_NE(Panel(), F::pnMapScales);

    form->ShowMapScaleList("MAP SCALES");
    Choose("7");
    EXPECT_EQ(form->MapScaleIndex, 7);
    // Choosing an item both stores the index and sets the map panel's scale.
    EXPECT_EQ(static_cast<int>(map->scale()), 7);
}

TEST_F(SettingsMenu, TheWindowsFilesAreCopiedWithTheirDatesAndAFailedCopyOnlyLogged) {
    const TDateTime old = EncodeDateTime(2003, 4, 5, 6, 7, 8, 0);
    for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
        sandbox.MakeFile(std::string("C/windows/") + name, name);
        FileSetDate(std::string("c:\\windows\\") + name, old);
    }
    Shown.clear();
    form->BackupSpecialFiles();
    for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
        EXPECT_EQ(sandbox.ReadFile(std::string("D/windback/") + name), name);
        TDateTime age = 0;
        ASSERT_TRUE(FileAge(std::string("d:\\windback\\") + name, age)) << name;
        // Each copy keeps its source's modification time within 3 seconds, which allows for coarse
        // file-time resolution.
        EXPECT_NEAR(age, old, 3.0 / 86400) << name;
    }
    EXPECT_EQ(Shown, std::vector<std::string>{"Backing Up Special Files"});

    DeleteFile("c:\\windows\\system.ini");
    form->BackupSpecialFiles(); // the start-up goes on
    // A missing source file is logged to error.txt and does not throw, so the start-up continues.
    EXPECT_NE(sandbox.ReadFile("D/Kestrix/error.txt").find("system.ini"), std::string::npos);
}

// The flow menu shows only with a flow or pellet controller built in.
TEST_F(SettingsMenu, FlowRatesWithAControllerBuiltIn) {
    StartCockpit();
    form->HandleStatsRequest();
    // Without a pellet or flow controller, the statistics list has no Flow entry at all.
    for (const std::string& item : ListItems())
        EXPECT_EQ(item.find("Flow"), std::string::npos) << item;

    form->PelletControllerOn = true;
    OpenFromStatistics(4);
    EXPECT_EQ(form->ListPanel->caption(), "Flow Rate Settings ->");
    EXPECT_EQ(ListItems(), (std::vector<std::string>{
                               "Click items to change:",
                               "Reset Tank to Full ->",
                               "Mass Flow Rate: 100 kg/hectare ->",
                               "SPOT Flow Rate: 1.0 kg/s ->",
                               "Fixed Speed equivalent for NO GPS: 60 knots ->",
                               "Volume Density of Material: 1.00 kg/Litre ->",
                               "Flow Rate:(volume) 100.00 litres/hectare ->",
                           }));
    ChooseIndex(5);
    EXPECT_EQ(ListItems()[0], "0.50 kg/litre");
    // Density values start at 0.50 and step by 0.05, so 1.00 is at index 10 and index 20 is 1.50.
    EXPECT_EQ(Selected(), 10);
    ChooseIndex(20);
    EXPECT_DOUBLE_EQ(form->Settings.FLOW_VOLUME_DENSITY, 1.5);
    EXPECT_EQ(Selected(), 5) << "back on the item changed";
    // The volume rate is the mass rate divided by the density: 100 / 1.5 = 66.67 litres per
    // hectare.
    EXPECT_EQ(ListItems()[6], "Flow Rate:(volume) 66.67 litres/hectare ->");

    // A volume rate sets the mass rate through the density; in the simulator
    // the controller's targets follow it.
    globals->SimulatorMode = true;
    ChooseIndex(6);
    // The current 66.67 l/ha preselects the "70 litres/hectare" entry.
    EXPECT_EQ(ListItems()[Selected()], "70 litres/hectare");
    Choose("100 litres/hectare");
    globals->SimulatorMode = false;
    // A volume choice is converted back through the density: 100 l/ha × 1.5 kg/l = 150 kg/ha.
    EXPECT_DOUBLE_EQ(form->Settings.FLOWRATE_SELECTED, 150);
    EXPECT_EQ(ListItems()[2], "Mass Flow Rate: 150 kg/hectare ->");
    EXPECT_DOUBLE_EQ(form->Pellet.Target, 3000);
    EXPECT_DOUBLE_EQ(form->Pellet.RateFactor, 1500);

    form->Pellet.Amount = 80;
    ChooseIndex(1);
    EXPECT_EQ(Shown.back(), "Tank Refilled");
    // Refilling resets the amount used to 0.
    EXPECT_EQ(form->Pellet.Amount, 0);
    ChooseIndex(4);
    // An index of -1 means nothing was chosen: the speed stays at 60 and the flow menu stays open.
    ChooseIndex(-1); // nothing chosen: the menu comes back unchanged
    EXPECT_EQ(form->Settings.NO_GPS_FLOW_SPEED, 60);
    EXPECT_EQ(form->ListMode, F::lmFlow);

    Restart();
    EXPECT_DOUBLE_EQ(form->Settings.FLOWRATE_SELECTED, 150);
    // Both the mass rate and the density survive the restart.
    EXPECT_DOUBLE_EQ(form->Settings.FLOW_VOLUME_DENSITY, 1.5);
}

TEST_F(SettingsMenu, PilotSettingsAndDisplayUnits) {
    StartCockpit();
    form->ShowPilotSettings();
    EXPECT_EQ(form->ListPanel->caption(), "Pilot Settings:");
    const std::vector<std::string> menu = ListItems();
    ASSERT_EQ(menu.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(menu.begin(), menu.begin() + 3),
              (std::vector<std::string>{"Cancel", "Change Units used",
                                        "Select Nav Windows and Order -->"}));
    auto choose = [&](const std::string& item) {
        Choose(item);
        return Selected();
    };

    // Value lists mark the current value; a choice comes back to its item.
    choose("Select Nav Windows and Order -->");
    EXPECT_EQ(ListItems()[Selected()], "*** Nav Window Set 0");
    choose("Nav Window Set 2");
    // Nav window set 2 selects panels 6 and 7, and the selection then returns to the item that
    // opened the list.
    EXPECT_EQ(form->NavWindowPanelIds, PanelSet({6, 7}));
    EXPECT_EQ(ListItems()[Selected()], "Select Nav Windows and Order -->");

    // The start multiplier never exceeds the normal one.
    choose("Track Multiplier: 5 ->");
    choose("2");
    choose("Start Track Multiplier: 1.0 ->");
    choose("5.0");
    // Choosing a start multiplier of 5.0 while the normal one is 2 caps it at 2.0.
    EXPECT_EQ(form->Settings.START_ROADWAY_FORWARD_MULTIPLIER, 2.0);
    choose("Track Multiplier: 2 ->");
    choose("*** 2");
    choose("Start Track Multiplier: 2.0 ->");
    choose("1.5");
    choose("Track Multiplier: 2 ->");
    choose("1");
    EXPECT_EQ(form->Settings.ROADWAY_FORWARD_MULTIPLIER, 1.0);
    // Lowering the normal multiplier to 1 also lowers the start multiplier from 1.5 to 1.0.
    EXPECT_EQ(form->Settings.START_ROADWAY_FORWARD_MULTIPLIER, 1.0);

    choose("Maximum Road Angle: 4 degrees ->");
    choose("6 degrees");
    // The angle is stored as its sine, here sin(6°).
    EXPECT_NEAR(form->Settings.MAXIMUM_OFFSET_ROADWAY_SIN, std::sin(6 * M_PI / 180), 1e-12);
    // A toggle stays on its own item, index 7, instead of opening a value list.
    EXPECT_EQ(choose("Toggle Using Pylons"), 7);
    EXPECT_TRUE(form->Settings.USING_PYLONS);
    choose("Change Spray Logic");
    EXPECT_TRUE(form->Settings.SPRAY_SWITCH_LOGIC_IS_INVERTED);
    if (form->ButtonLoader->LptCtrl() != nullptr) {
        // This check only runs when a parallel-port controller exists. In that case it must also
        // receive the inverted logic at once.
        EXPECT_TRUE(form->ButtonLoader->LptCtrl()->SprayLogicIsInverted);
    }

    // The display units, from the pilot settings and back.
    choose("Change Units used");
    EXPECT_EQ(form->ListMode, F::lmUnits);
    EXPECT_EQ(ListItems(),
              (std::vector<std::string>{"Cancel", "Length Units", "Area Units", "Speed Units"}));
    choose("Speed Units");
    EXPECT_EQ(ListItems()[Selected()], "Knots per Hour");
    // Kilometres per hour is value 3 in the constants. It reaches the point instrument without a
    // restart.
    EXPECT_EQ(choose("Kilometers Per Hour"), 3) << "back on Speed Units";
    EXPECT_EQ(BagConstants().SPEED_UNITS_FOR_NAVINST, 3);
    ASSERT_NE(form->Instruments->PointNav, nullptr);
    EXPECT_EQ(form->Instruments->PointNav->SpeedUnits, spdu_KPH) << "shown at once";
    choose("Area Units");
    choose("Acres");
    EXPECT_EQ(BagConstants().CHOSEN_AREA_UNITS, 0);
    EXPECT_EQ(form->Instruments->Converter->AreaUnit, 0);
    // Cancel in the units menu returns to "Change Units used" at index 1 of the pilot menu, and a
    // second Cancel returns to statistics.
    EXPECT_EQ(choose("Cancel"), 1) << "back on Change Units used";
    EXPECT_EQ(form->ListMode, F::lmPilot);
    choose("Cancel");
    EXPECT_EQ(form->ListMode, F::lmStats);
    EXPECT_EQ(Panel(), F::pnStats);

    Restart();
    // The nav window set, pylons, road angle and both unit choices are all read back at the next
    // start.
    EXPECT_EQ(form->Settings.NAV_WINDOW_SET, 2);
    EXPECT_EQ(form->NavWindowPanelIds, PanelSet({6, 7}));
    EXPECT_TRUE(form->Settings.USING_PYLONS);
    EXPECT_NEAR(form->Settings.MAXIMUM_OFFSET_ROADWAY_SIN, std::sin(6 * M_PI / 180), 1e-12);
    EXPECT_EQ(BagConstants().SPEED_UNITS_FOR_NAVINST, 3);
    EXPECT_EQ(BagConstants().CHOSEN_AREA_UNITS, 0);
}

} // namespace
