// The cues a scripted joystick waits for, answered by the running cockpit.

#include "JobFixture.h"

#include <filesystem>

namespace {

class JoystickCues : public JobTest {};

TEST_F(JoystickCues, NameTheScreensAndStatesOfTheCockpit) {
    AddArea(5, "North");
    AddBag(5, 1, 1, 49.0, -122.0);
    AddBag(5, 1, 2, 49.01, -122.0);
    StartCockpit();
    form->SetUpAndShowAreaList();
    EXPECT_TRUE(form->JoystickCueMet("panel 10"));
    EXPECT_FALSE(form->JoystickCueMet("panel 11"));
    form->ListPanel->SetSelectedIndex(form->ListPanel->IndexOf("North"));
    EXPECT_TRUE(form->JoystickCueMet("selected North"));
    EXPECT_FALSE(form->JoystickCueMet("selected Cancel"));
    Choose("North");
    Choose("1");

    FlyTo(49.0 + 0.0002, -122.0); // about 22 m north of bag 1
    form->PanelHandler->ShowPanel(F::pnPointNav);
    Run(500);
    EXPECT_TRUE(form->JoystickCueMet("near 30"));
    EXPECT_FALSE(form->JoystickCueMet("near 15"));

    EXPECT_FALSE(form->JoystickCueMet("placed 1"));
    form->AreaBagList[0].IsPlaced = 1;
    EXPECT_TRUE(form->JoystickCueMet("placed 1"));
    EXPECT_FALSE(form->JoystickCueMet("retrieved 1"));
    form->AreaBagList[0] = {0, 1};
    EXPECT_TRUE(form->JoystickCueMet("retrieved 1"));
    EXPECT_FALSE(form->JoystickCueMet("placed 1")) << "a retrieved bag is no longer placed";

    EXPECT_FALSE(form->JoystickCueMet("retrieving"));
    form->SelectRetrieveMode(true);
    EXPECT_TRUE(form->JoystickCueMet("retrieving"));
    EXPECT_FALSE(form->JoystickCueMet("mapbase"));
    EXPECT_EQ(form->JoystickCueMet("mapscale 5"), form->MapScaleIndex == 5);
    EXPECT_FALSE(form->JoystickCueMet("quitting"));
    EXPECT_TRUE(form->JoystickCueMet("released"));
    Press(VK_DOWN);
    Run(100);
    EXPECT_FALSE(form->JoystickCueMet("released")) << "a key is held";
    Release(VK_DOWN);
    Run(300);
    EXPECT_TRUE(form->JoystickCueMet("released"));
    EXPECT_FALSE(form->JoystickCueMet("no such cue"));
    EXPECT_FALSE(form->JoystickCueMet("no such cue")) << "asked again, it is logged once";

    // A picture cue saves every visible window into the configured folder and is met at once.
    TMachineConfig config = sandbox.Config();
    config.Set("SCREENSHOTS", sandbox.Native("shots"));
    TMachineConfig::SetCurrent(config);
    // The cockpit renames its form at start-up; its pictures keep the form's class name.
    form->SetName("zovizuzo");
    form->Show();
    EXPECT_TRUE(form->JoystickCueMet("shot pointnav"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.Native("shots/pointnav-FormFlight_Bag.png")));
}

// A key cue taps a stick key (met at once), or holds it until the cockpit
// has selected with it and then lets it go.
TEST_F(JoystickCues, AKeyCueTapsAStickKeyOrHoldsItUntilTheCockpitSelects) {
    AddArea(5, "North");
    StartCockpit();
    form->InputSource = F::srcJoystick; // the scripted joystick is the input, as in the demo
    form->SetUpAndShowAreaList();
    const int first = form->ListPanel->GetSelectedIndex();
    EXPECT_TRUE(form->JoystickCueMet("key down"));
    Run(100);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), first + 1);
    Run(1000);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), first + 1) << "a tap steps once";
    EXPECT_TRUE(form->JoystickCueMet("released"));

    form->PanelHandler->ShowPanel(F::pnPadMain);
    Run(200);
    int asks = 0;
    while (!form->JoystickCueMet("key up held") && asks < 100) {
        EXPECT_EQ(Panel(), F::pnPadMain) << "not selected before the cue is met, ask " << asks;
        Run(20);
        ++asks;
    }
    EXPECT_EQ(Panel(), F::pnAreas) << "the area list of the main page";
    // Held for BUTTON_HIT_DELAY and a cycle or two, never much longer.
    EXPECT_GE(asks * 20, BagConstants().BUTTON_HIT_DELAY);
    EXPECT_LE(asks * 20, BagConstants().BUTTON_HIT_DELAY + 300);
    EXPECT_FALSE(form->JoystickCueMet("released")) << "let go just now";
    Run(300);
    EXPECT_TRUE(form->JoystickCueMet("released"));

    for (const char* cue : {"key sideways", "key down 200", "key down held long", "key"})
        EXPECT_FALSE(form->JoystickCueMet(cue)) << cue << ": no key cue, an unknown cue";
    EXPECT_EQ(Panel(), F::pnAreas);
}

// The cockpit stopped for 300 ms of every 600 ms (a starved process): the
// pilot asks its cues every 20 ms while the cockpit runs, and after each stop
// the cycle runs before the pilot asks again. The flight's key cues do what
// they do on an idle machine: each tap steps the list once, and a held key
// selects its pad button once.
TEST_F(JoystickCues, AStarvedCockpitFliesTheKeyCuesAsAnIdleOneDoes) {
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
        AddArea(static_cast<int>(name[0]), name);
    StartCockpit();
    form->InputSource = F::srcJoystick;
    form->SetUpAndShowAreaList();
    const int opened = form->ListPanel->GetSelectedIndex(); // where the list opens
    form->PanelHandler->ShowPanel(F::pnPadMain);
    Run(200);
    // The cockpit stops for 300 ms and then runs one cycle before anything
    // else, as a stopped process may when it goes on.
    auto stop = [&] {
        clock.Advance(300);
        Settle();
    };
    // Each cue is asked until it is met. Right after the first ask of a cue
    // (a press has just gone down) the cockpit is stopped three times in a
    // row, each time running one cycle but never getting to the pilot's next
    // ask; after that, once every 300 ms.
    auto fly = [&](const std::vector<std::string>& cues) {
        for (const std::string& cue : cues) {
            int64_t ranMs = 0;
            for (int64_t spent = 0; !form->JoystickCueMet(cue); spent += 20) {
                if (spent > 20000) {
                    ADD_FAILURE() << "the pilot still waits at \"" << cue
                                  << "\"; the screen: " << form->ScreenForPilot();
                    return;
                }
                if (spent == 0) {
                    stop();
                    stop();
                    stop();
                } else if (ranMs >= 300) {
                    stop();
                    ranMs = 0;
                }
                Run(20);
                ranMs += 20;
            }
        }
    };
    fly({"released", "key up held", "panel 10", "released"});
    EXPECT_EQ(Panel(), F::pnAreas);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), opened) << "held, the key did nothing more";
    const std::vector<std::string> items = ListItems();
    ASSERT_GE(items.size(), 5u);
    form->ListPanel->SetSelectedIndex(0);
    for (int step = 1; step <= 3; ++step)
        fly({"released", "key down", "selected " + items[step]});
    fly({"released"});
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 3);
}

} // namespace
