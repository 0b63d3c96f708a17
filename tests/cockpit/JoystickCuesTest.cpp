// The cues a scripted joystick waits for, answered by the running cockpit.

#include "JobFixture.h"

#include <filesystem>
#include <functional>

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
// pilot asks its cues every 20 ms while the cockpit runs. When the cockpit
// goes on after a stop, it runs one cycle before the pilot's next ask, or
// the pilot's ask comes first (an overdue timer can run before the cycle).
// The flight's key cues do what they do on an idle machine: each tap steps
// the list once, and a held key selects its pad button once and is let go
// at the first ask after it has: never on the clock, which runs on while
// the cockpit does not.
TEST_F(JoystickCues, AStarvedCockpitFliesTheKeyCuesAsAnIdleOneDoes) {
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
        AddArea(static_cast<int>(name[0]), name);
    StartCockpit();
    form->InputSource = F::srcJoystick;
    struct Starving {
        const char* how;
        int64_t stopsAfterMs; // the cue asked for this long, the cockpit stops
        int stops;            // so many times in a row
        bool askFirst;        // after a stop the pilot asks before the cycle
    } starvings[] = {
        {"three stops right after a press, each running a cycle before the next ask", 0, 3, false},
        {"two stops a cycle after a press, the pilot asking before each cycle", 20, 2, true},
    };
    for (const Starving& starving : starvings) {
        SCOPED_TRACE(starving.how);
        form->SetUpAndShowAreaList();
        const int opened = form->ListPanel->GetSelectedIndex(); // where the list opens
        form->PanelHandler->ShowPanel(F::pnPadMain);
        Run(200);
        // One stop of 300 ms; true when the pilot's ask before the cycle
        // met the cue.
        auto stop = [&](const std::string& cue) {
            clock.Advance(300);
            const bool met = starving.askFirst && form->JoystickCueMet(cue);
            Settle();
            return met;
        };
        // Each cue is asked until it is met; soon after its first ask the
        // cockpit is stopped several times in a row, after that once every
        // 300 ms. Once `done` holds (the cockpit did what the cue waits
        // for), the next ask meets the cue.
        auto fly = [&](const std::vector<std::string>& cues,
                       const std::function<bool()>& done = nullptr) {
            for (const std::string& cue : cues) {
                int64_t ranMs = 0;
                for (int64_t spent = 0;; spent += 20) {
                    const bool wasDone = done && done();
                    if (form->JoystickCueMet(cue))
                        break;
                    if (wasDone || spent > 20000) {
                        ADD_FAILURE() << "the pilot still waits at \"" << cue
                                      << (wasDone ? "\" after the cockpit did it" : "\"")
                                      << "; the screen: " << form->ScreenForPilot();
                        return;
                    }
                    bool met = false;
                    if (spent == starving.stopsAfterMs) {
                        for (int i = 0; i < starving.stops && !met; ++i)
                            met = stop(cue);
                        ranMs = 0;
                    } else if (ranMs >= 300) {
                        met = stop(cue);
                        ranMs = 0;
                    }
                    if (met)
                        break;
                    Run(20);
                    ranMs += 20;
                }
            }
        };
        fly({"released"});
        fly({"key up held"}, [&] { return Panel() == F::pnAreas; });
        fly({"panel 10", "released"});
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
}

} // namespace
