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

// A key cue presses a stick key as the keyboard does: once, met at once, or
// held (repeated at every ask) until its time is up.
TEST_F(JoystickCues, AKeyCuePressesAStickKeyOnceOrHoldsIt) {
    AddArea(5, "North");
    StartCockpit();
    form->InputSource = F::srcJoystick; // the scripted joystick is the input, as in the demo
    form->SetUpAndShowAreaList();
    const int first = form->ListPanel->GetSelectedIndex();
    EXPECT_TRUE(form->JoystickCueMet("key down"));
    Run(100);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), first + 1);
    EXPECT_FALSE(form->JoystickCueMet("released"));
    Run(300);
    EXPECT_TRUE(form->JoystickCueMet("released"));

    int asks = 1;
    while (!form->JoystickCueMet("key up 1000")) {
        Run(50);
        EXPECT_FALSE(form->JoystickCueMet("released")) << "held at ask " << asks;
        ++asks;
    }
    EXPECT_GE(asks, 20);
    EXPECT_LE(asks, 22);
    Run(300);
    EXPECT_TRUE(form->JoystickCueMet("released"));
    EXPECT_FALSE(form->JoystickCueMet("key sideways")) << "no such key: an unknown cue";
}

} // namespace
