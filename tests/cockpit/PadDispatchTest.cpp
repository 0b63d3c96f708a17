// The pad and its keys on the running cockpit: what a press means on each
// panel, the quit question, the window button's cycle of panels and the pace
// of held keys, from the keyboard and from the parallel-port keys.

#include "JobFixture.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "platform/gui/TMemo.h"
#include "platform/portio/TPortScript.h"

namespace {

class PadDispatch : public JobTest {
protected:
    // Holds a key on the pad until it acts as a select (BUTTON_HIT_DELAY).
    void HoldToSelect(WORD key) {
        // Holds the key for 700 ms, which is past the hit delay: the test at 355 shows no
        // selection after 200 ms but one by 700 ms. The 300 ms after release lets the cycles see
        // the key up before the next step.
        Press(key);
        Run(700);
        Release(key);
        Run(300);
    }

    // A list of `count` numbered items on the statistics panel.
    void ShowNumberedList(int count) {
        // Replaces whatever the statistics list held, so the numbered items "0" to count-1 are the
        // only ones and index 0 starts selected.
        form->ListPanel->Clear();
        for (int i = 0; i < count; ++i)
            form->ListPanel->GetItems().Add(std::to_string(i));
        form->ListPanel->SetSelectedIndex(0);
        // Each call sets a new handler, so every later selection on the list is recorded in
        // `selected` rather than acted on.
        form->ListPanel->OnSelectItem = [this](TObject*, int index) { selected.push_back(index); };
        form->ShowOnly(F::pnStats);
    }

    // Indexes passed to OnSelectItem, in order. Only ShowNumberedList fills it.
    std::vector<int> selected;
};

TEST_F(PadDispatch, TheUsageNoticeTakesFireAndLeadsThroughTheAircraftToTheAreaList) {
    for (const char* name : {"Otter", "Default", "Beaver"})
        AddRow(*jobData.TableUnitName, {{"Name", TVariant(name)}});
    AddArea(5, "North");
    StartCockpit();
    form->ChoiceMode = F::cmUsageNotice;
    form->ShowChoiceMessage();
    EXPECT_EQ(Panel(), F::pnChoice);
    EXPECT_NE(form->MemoChoiceMessage->Text().find("SPECIAL USE ONLY"), std::string::npos);
    Shot("cockpit-usage-notice");

    // Right is ignored on the notice, so the panel must still be the choice panel.
    Tap(Right); // only fire accepts
    EXPECT_EQ(Panel(), F::pnChoice);
    Tap(Enter);
    ASSERT_EQ(Panel(), F::pnStats);
    // The units were added as Otter, Default, Beaver, so this order shows the list puts Default
    // first.
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Default", "Beaver", "Otter"}));
    EXPECT_EQ(form->ListPanel->caption(), "Current Aircraft:");
    EXPECT_EQ(form->InputSource, F::srcPortKeys);

    // From index 0, two steps down land on index 2, "Otter".
    Tap(Down);
    Tap(Down);
    Tap(Enter);
    EXPECT_EQ(globals->CurrentUnitName, "Otter");
    EXPECT_EQ(Panel(), F::pnAreas);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "Demo Area", "North"}));
    Shot("cockpit-area-list");

    // The aircraft is a setting of the data safe: the next start offers it first.
    std::string stored;
    bool failed = false;
    // Reads LAST_AIRCRAFT back from the data root as text, the way a later start would find it.
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    reader->DataFieldName = "LAST_AIRCRAFT";
    reader->DataPtr = &stored;
    reader->DataType = stText;
    reader->ReadConstant();
    EXPECT_EQ(stored, "Otter");
}

TEST_F(PadDispatch, QuitAsksTwiceAndAnyOtherAnswerOrSilenceCancels) {
    StartCockpit();
    MakeWarningForm();
    int closeRequests = 0;
    // Counts each close request and refuses it, so the form stays up for the later quit rounds.
    form->OnCloseQuery = [&](TObject*, bool& canClose) {
        ++closeRequests;
        canClose = false;
    };
    auto firstQuit = [&] {
        form->PanelHandler->ShowPanel(F::pnPadMain);
        Run(200);
        // A held Left on the main page is QUIT. It only asks the question and sets csQuitPending.
        HoldToSelect(Left); // QUIT on the main page
        ASSERT_EQ(globals->CycleState, F::csQuitPending);
        EXPECT_TRUE(WasShown("Are you sure you want to QUIT?"));
        EXPECT_TRUE(warning->Visible());
    };

    firstQuit();
    // The narrow box beside QUIT grows down the screen to show the whole
    // question in its 12-point font.
    TMemo& memo = *warning->MemoProcess;
    // The question box sits 100 px in and is 215 px wide. Its memo must fit the whole text at 12
    // points and stay inside the form's vertical bounds.
    EXPECT_EQ(warning->Left(), 100);
    EXPECT_EQ(warning->Width(), 215);
    EXPECT_EQ(memo.Font().Size(), 12);
    EXPECT_LE(memo.ContentHeight(memo.Width()), memo.Height());
    EXPECT_GE(warning->Top(), form->Top());
    EXPECT_LE(warning->Top() + warning->Height(), form->Top() + form->Height());
    SaveShot(*warning, ShotFolder, "cockpit-quit-question");
    // A second QUIT while pending is the confirmation, which reaches OnCloseQuery once.
    HoldToSelect(Left);
    EXPECT_EQ(closeRequests, 1) << "the second QUIT closes";

    // The close was refused, so the state is put back by hand before the next round.
    globals->CycleState = F::csRunning;
    firstQuit();
    Tap(Enter);
    EXPECT_EQ(globals->CycleState, F::csRunning);
    EXPECT_TRUE(WasShown("CANCELLING quit"));

    // Clears the shown messages so the check at 303 can only match a message from this round, not
    // the one at 297.
    Shown.clear();
    firstQuit();
    Tap(Window);
    EXPECT_EQ(globals->CycleState, F::csRunning);
    EXPECT_TRUE(WasShown("CANCELLING quit"));
    EXPECT_TRUE(warning->Visible());
    // The cancelled question must still be visible at once and gone after 2.2 s.
    Run(2200);
    EXPECT_FALSE(warning->Visible()) << "the cancelled question stays 2 s";

    firstQuit();
    // Still pending after 13 s but running again after 16 s, so the unanswered question times out
    // somewhere in between. No close request is added.
    Run(13000);
    EXPECT_EQ(globals->CycleState, F::csQuitPending);
    Run(3000);
    EXPECT_EQ(globals->CycleState, F::csRunning) << "the question timed out";
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(PadDispatch, TheWindowButtonStepsThroughTheCycleAndJumpsFromTheNavListToGuidance) {
    StartCockpit();
    // The starting cycle is the set {0, 2}: the first press goes to the main pad page, the next to
    // the bags page.
    EXPECT_EQ(form->PanelHandler->CycleSet, PanelSet({0, 2}));
    Tap(Window);
    EXPECT_EQ(Panel(), F::pnPadMain);
    Tap(Window);
    EXPECT_EQ(Panel(), F::pnPadBags);

    form->SetCycle(F::MapScaleReturnIds);
    // Waits 2 s, longer than 1.5 s, so the next press counts as a fresh first press from the nav
    // list.
    Run(2000);
    form->PanelHandler->ShowPanel(F::pnNavList);
    Tap(Window);
    EXPECT_EQ(Panel(), F::pnPointNav) << "from the nav list straight to point navigation";
    form->PanelHandler->ShowPanel(F::pnNavList);
    Tap(Window);
    // This press comes within 1.5 s of the one at 327, so it steps on through the cycle instead of
    // jumping to guidance.
    EXPECT_EQ(Panel(), F::pnPadBags) << "a second press within 1.5 s steps on through the cycle";

    // With job state 4 the rebuilt cycle is empty. Window still opens the main pad page.
    globals->JobState = 4;
    form->RebuildPanelCycle();
    EXPECT_EQ(form->PanelHandler->CycleSet, 0u);
    Tap(Window);
    EXPECT_EQ(Panel(), F::pnPadMain);
}

TEST_F(PadDispatch, OnTheMovingMapLeftAndRightStepTheScaleBetweenThreeAndEight) {
    StartCockpit();
    TMapCode* map = form->MapCode();
    ASSERT_NE(map, nullptr);
    form->PanelHandler->ShowPanel(F::pnMovingMap);
    // The scale runs from 3 to 8. Six steps left and eight steps right are each more than the five
    // needed from any start, so both ends show clamping.
    for (int i = 0; i < 6; ++i)
        Tap(Left, 150);
    EXPECT_EQ(form->MapScaleIndex, 8);
    EXPECT_EQ(map->MapPanel->scale(), 8);
    for (int i = 0; i < 8; ++i)
        Tap(Right, 150);
    EXPECT_EQ(form->MapScaleIndex, 3);
    EXPECT_EQ(map->MapPanel->scale(), 3);
}

TEST_F(PadDispatch, AStickDirectionOnThePadHighlightsAtOnceAndSelectsOnceWhenHeld) {
    StartCockpit();
    form->PanelHandler->ShowPanel(F::pnPadMain);
    Run(200);
    // A stick direction highlights its button (up-middle) at once but selects only once held past
    // the hit delay.
    Press(Up);
    Run(200);
    EXPECT_EQ(form->Pad->SelectedButton(), bpUM);
    EXPECT_EQ(Panel(), F::pnPadMain) << "not selected before BUTTON_HIT_DELAY";
    Run(500);
    EXPECT_EQ(Panel(), F::pnAreas) << "the area list of the main page";
    const int index = form->ListPanel->GetSelectedIndex();
    // Holding on for another 2 s must not select again or move the area list.
    Run(2000);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), index) << "held longer, nothing more";
    Release(Up);
}

TEST_F(PadDispatch, AHeldStickStepsAListOnceThenAfterTheHitDelayThenSteadily) {
    StartCockpit();
    ShowNumberedList(100);
    // Down steps once on press. It then pauses until past the hit delay (index still 1 at 450 ms,
    // at least 2 at 700 ms), then steps every 100 ms cycle.
    Press(Down);
    Run(150);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 1);
    Run(300);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 1);
    Run(250);
    // Past the hit delay the held key steps again; how many cycles have run
    // since depends on the phase of the 100 ms cycle, so only "again" is sure.
    EXPECT_GE(form->ListPanel->GetSelectedIndex(), 2);
    Run(1000);
    EXPECT_GE(form->ListPanel->GetSelectedIndex(), 10) << "a step on every cycle";
    Release(Down);
    // Stepping a list only moves the selection and never calls OnSelectItem.
    EXPECT_TRUE(selected.empty());
}

TEST_F(PadDispatch, FireSelectsOncePerPressAndKeysWithShiftDoNothing) {
    StartCockpit();
    ShowNumberedList(5);
    // Fire held for 2 s selects once. A new tap selects index 0 again.
    Press(Enter);
    Run(2000);
    Release(Enter);
    Run(300);
    EXPECT_EQ(selected, std::vector<int>{0});
    Tap(Enter);
    EXPECT_EQ(selected, (std::vector<int>{0, 0}));

    // Down with Shift and Enter with Ctrl are both ignored: neither the index nor the selection
    // count changes.
    Press(Down, ssShift);
    Run(300);
    Release(Down);
    Press(Enter, ssCtrl);
    Run(300);
    Release(Enter);
    Run(300);
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 0);
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(PadDispatch, JoystickKeysForgetTheHeldKeySooner) {
    StartCockpit();
    ShowNumberedList(5);
    struct TCase {
        uint8_t Source;
        bool HeldAfter300;
    };
    for (const TCase& c : {TCase{F::srcKeyboard, true}, TCase{F::srcJoystick, false}}) {
        form->InputSource = c.Source;
        // A 5 s repeat delay means the held key sends no repeats, so only the input source decides
        // whether the held key is kept for 300 ms.
        keyboard.SetRepeat(5000, 5000); // a press without repeats
        Press(Down);
        Run(300);
        {
            // KeyRepeat is read under KeyLock, the same lock the form holds for it.
            std::lock_guard<std::mutex> hold(form->KeyLock);
            EXPECT_EQ(form->KeyRepeat.HeldKey != 0, c.HeldAfter300) << int(c.Source);
        }
        Release(Down);
        Run(300);
    }
    // Puts the keyboard's repeat back after the cases change it.
    keyboard.SetRepeat(500, 33);
}

TEST_F(PadDispatch, TheParallelPortKeysAcceptTheNoticeAndChooseAnAircraft) {
    for (const char* name : {"Otter", "Beaver"})
        AddRow(*jobData.TableUnitName, {{"Name", TVariant(name)}});
    StartCockpit();
    form->ChoiceMode = F::cmUsageNotice;
    form->ShowChoiceMessage();
    // Fire (port A bit 6) accepts the notice, which makes the stick count;
    // then the stick down (port A bit 0) and fire again.
    ports->Load(TPortScript::Parse("at 50 bit 0x78 6 0\n"
                                   "at 250 bit 0x78 6 1\n"
                                   "at 600 bit 0x78 0 0\n"
                                   "at 750 bit 0x78 0 1\n"
                                   "at 1100 bit 0x78 6 0\n"
                                   "at 1250 bit 0x78 6 1\n",
                                   "test"));
    // The first second covers the fire pulse (50–250 ms) and the down pulse (600–750 ms). Each bit
    // is cleared for 150 ms, then set again.
    Run(1000, true);
    EXPECT_EQ(Panel(), F::pnStats);
    // One step down from the first unit selects index 1, "Beaver".
    EXPECT_EQ(form->ListPanel->GetSelectedIndex(), 1);
    // The next 600 ms covers the second fire pulse at 1100–1250 ms, which chooses the unit and
    // opens the area list.
    Run(600, true);
    EXPECT_EQ(globals->CurrentUnitName, "Beaver");
    EXPECT_EQ(Panel(), F::pnAreas);
}

} // namespace
