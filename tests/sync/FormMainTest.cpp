/*
 * Drives the synchroniser's main form through whole runs in a sandbox of drives C: to F:, with the
 * engine started and a test application whose messages RunUntilWaiting pumps. OnStepLog lines
 * become the list of started steps, OnStepFailure records each failure and whether the run waits,
 * and exceptions that escape a step are handed back to the form. A run ends either waiting for
 * Enter or with the application terminated, and the finish is expected to run C:\temp\Unmount.bat
 * once.
 */
#include "platform/gui/TBitmap.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TTreeNode.h"
#include "platform/gui/TTreeView.h"
#include "platform/rtl/Exception.h"
#include "sync/TAction.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"
#include "tests/sync/EngineStart.h"
#include "tests/sync/SyncTestUtil.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class FormMainTest : public ::testing::Test {
protected:
    FormMainTest() {
        // The engine comes up before the form is built, and Unmount.bat exists before any run can
        // reach the finish; the tests read its output from C/temp/unmount.log.
        cardtest::StartEngine();
        machine_.MakeFile("C/temp/Unmount.bat", "echo unmounted >> unmount.log\n");
        form_ = std::make_unique<TFormMain>(nullptr);
        form_->OnStepLog = [this](const std::string& line) { log_.push_back(line); };
        form_->OnStepFailure = [this](const std::string& step, const std::string& reason,
                                      bool waits) {
            failures_.push_back(step + "|" + reason + (waits ? "|waits" : "|goes on"));
        };
        form_->Show();
    }

    // What the application loop does, until the run waits for a key or ends;
    // an exception that escapes a step goes where the application sends it.
    void RunUntilWaiting() {
        // At most 1000 turns, so a run that never settles cannot hang the test; a terminated
        // application also ends the loop.
        for (int i = 0; i < 1000 && !app_->Terminated(); ++i) {
            app_->ProcessMessages();
            bool done = true;
            try {
                form_->FormIdle(form_.get(), done);
            } catch (const Exception& e) {
                errors_.push_back(e.Message());
                // The message goes to StepRaised, and the tests expect the step to be marked
                // failed with the run waiting for Enter.
                form_->StepRaised(e.Message());
            }
            if (done) {
                return;
            }
        }
    }

    void PressEnter() { form_->DispatchKeyPress('\r'); }

    Strings Started() const {
        const std::string prefix = "step started: ";
        Strings steps;
        for (const std::string& line : log_) {
            // rfind at position 0 is a prefix test: "step started: Start Program" yields "Start
            // Program".
            if (line.rfind(prefix, 0) == 0) {
                steps.push_back(line.substr(prefix.size()));
            }
        }
        return steps;
    }

    // The tree state of the action's node, compared with constants such as
    // TTreeActionHandler::kFailed; it needs an action whose Tag is not null.
    int State(TAction* action) const { return action->Tag()->StateIndex(); }

    // Declared in this order, so the form, declared after the sandbox and the application, is
    // destroyed before them.
    TSandboxMachine machine_{"CDEF"};
    TDataModuleCardSync cardSync_{nullptr};
    synctest::TTestApplication app_;
    std::unique_ptr<TFormMain> form_;
    Strings log_;
    Strings errors_;
    Strings failures_; // "step|reason|waits" or "...|goes on", from OnStepFailure
};

} // namespace

TEST_F(FormMainTest, TheFormStartsWithTheFirstPassReady) {
    // Expects a 320 by 240 borderless window at (0, 240) that previews keys, set for the first
    // pass with both roots still "#", 26 tree items, and no Tag on ActionCopyImageFromStick.
    EXPECT_EQ(form_->Left(), 0);
    EXPECT_EQ(form_->Top(), 240);
    EXPECT_EQ(form_->Width(), 320);
    EXPECT_EQ(form_->Height(), 240);
    EXPECT_EQ(form_->BorderStyle(), bsNone);
    EXPECT_TRUE(form_->KeyPreview());
    EXPECT_TRUE(form_->FirstPass);
    EXPECT_EQ(form_->ProgramDriveRoot, "#");
    EXPECT_EQ(form_->ExchangeRoot, "#");
    EXPECT_EQ(form_->TreeActionHandler->CurrentAction(), form_->ActionChangeToNewImage);
    EXPECT_TRUE(form_->ActionChangeToNewImage->Enabled());
    EXPECT_FALSE(form_->ActionTerminate->Enabled());
    EXPECT_EQ(form_->bsSkinTreeView1->Items().Count(), 26);
    EXPECT_EQ(form_->ActionCopyImageFromStick->Tag(), nullptr);
}

TEST_F(FormMainTest, TheProgramIsTakenFromAStickThenTheDisplayProgramThenTheCard) {
    struct Case {
        Strings folders;
        std::string program, driveRoot;
        bool removable;
    };
    // With nothing found, the card's program and "#" stay. A stick with prog and kestrix but no
    // program only sets the root F:\. A D/Tallowmere folder switches to the display program. A
    // stick holding skyrow32.exe supplies it and counts as removable. With both E: and F: holding
    // one, E: wins.
    const Case cases[] = {
        {{}, "d:\\prog\\skyrow32.exe", "#", false},
        {{"F/prog", "F/kestrix"}, "d:\\prog\\skyrow32.exe", "F:\\", false},
        {{"F/prog", "F/kestrix", "D/Tallowmere"}, "d:\\Tallowmere\\Tallowmere.exe", "F:\\", false},
        {{"E/prog", "E/Kestrix", "F/prog", "F/kestrix", "F/prog/skyrow32.exe"},
         "F:\\prog\\skyrow32.exe",
         "F:\\",
         true},
        {{"E/prog", "E/kestrix", "E/prog/skyrow32.exe", "F/prog", "F/kestrix",
          "F/prog/skyrow32.exe"},
         "E:\\prog\\skyrow32.exe",
         "E:\\",
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        TSandboxMachine machine("CDEF");
        for (const std::string& folder : c.folders) {
            if (folder.ends_with(".exe")) {
                machine.MakeFile(folder, "x");
            } else {
                machine.MakeFolder(folder);
            }
        }
        EXPECT_EQ(form_->ChooseProgram(), c.program) << n;
        EXPECT_EQ(form_->ProgramDriveRoot, c.driveRoot) << n;
        EXPECT_EQ(form_->RanFromRemovableDrive, c.removable) << n;
        ++n;
    }
}

TEST_F(FormMainTest, AMissingProgramFailsItsStepAndEnterMovesTheRunOn) {
    // With no program on D:, Start Program fails and the run waits on it without terminating.
    RunUntilWaiting();
    EXPECT_EQ(Started(), (Strings{"Change to new Database Image", "Start Program"}));
    EXPECT_EQ(State(form_->ActionStartProgram), TTreeActionHandler::kFailed);
    EXPECT_FALSE(app_->Terminated());
    EXPECT_EQ(failures_, Strings{"Start Program|program d:\\prog\\skyrow32.exe not found|waits"});

    form_->DispatchKeyPress('x'); // only Enter acts
    RunUntilWaiting();
    EXPECT_EQ(Started().size(), 2u);

    PressEnter();
    RunUntilWaiting();
    // The wait cannot start anything and goes on; the full pass follows.
    EXPECT_EQ(Started().at(2), "Wait while Program is Active");
    // The full pass begins at "Check for Pelicore Update" and ends by changing to the new image
    // again, after which the finish has run the unmount script once.
    EXPECT_EQ(Started().at(4), "Check for Pelicore Update");
    EXPECT_EQ(Started().back(), "Change to new Database Image");
    EXPECT_TRUE(app_->Terminated());
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}

// A run cut off between the two renames of a job-folder swap left the card
// folder aside and its whole copy beside it: the next start puts the copy in
// its place before the navigation program is started.
TEST_F(FormMainTest, AFolderSwapCutBetweenItsRenamesIsSettledBeforeTheProgramStarts) {
    // Drops the fixture's form, so the new one starts with the cut swap already on disk: the card
    // folder set aside as Cust.old and its copy as Cust.new.
    form_.reset();
    machine_.MakeFile("D/Kestrix/Cust.old/CUSTS.DB", "old");
    machine_.MakeFile("D/Kestrix/Cust.new/CUSTS.DB", "new");
    form_ = std::make_unique<TFormMain>(nullptr);
    std::string seenAtStart;
    form_->OnStepLog = [&](const std::string& line) {
        log_.push_back(line);
        // Records what the card's Cust folder holds at the moment Start Program begins, or
        // "missing" if it is not there.
        const bool settled = std::filesystem::exists(machine_.Native("D/Kestrix/Cust/CUSTS.DB"));
        if (line == "step started: Start Program")
            seenAtStart = settled ? machine_.ReadFile("D/Kestrix/Cust/CUSTS.DB") : "missing";
    };
    form_->Show();
    RunUntilWaiting();
    ASSERT_EQ(Started().at(1), "Start Program");
    EXPECT_EQ(seenAtStart, "new");
    EXPECT_FALSE(std::filesystem::exists(machine_.Native("D/Kestrix/Cust.old")));
    EXPECT_FALSE(std::filesystem::exists(machine_.Native("D/Kestrix/Cust.new")));
}

TEST_F(FormMainTest, AnExceptionInAStepWaitsForEnterInsteadOfEndingTheRun) {
    synctest::MakeScript(machine_, "D/prog/skyrow32.exe", "exit 0");
    TAction* broken = form_->ActionCopyBugReports;
    // Replaces the step's work with one that throws inside RunStep. The exception must reach
    // RunUntilWaiting's catch once and leave the run waiting on Enter before the finish and its
    // unmount.
    broken->OnExecute = [this, broken](TObject*) {
        form_->TreeActionHandler->RunStep(
            broken, [this](TAction* a) { form_->StepFailed(a); },
            []() -> bool { throw Exception("card reader gone"); });
    };

    RunUntilWaiting();

    EXPECT_EQ(errors_, Strings{"card reader gone"});
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_NE(failures_[0].find("|card reader gone|waits"), std::string::npos) << failures_[0];
    EXPECT_EQ(Started().back(), "Check for Pelicore Update");
    EXPECT_FALSE(app_->Terminated());
    EXPECT_FALSE(synctest::Exists(machine_, "C/temp/unmount.log"));
    EXPECT_FALSE(form_->ActionTerminate->Enabled());

    PressEnter();
    RunUntilWaiting();
    EXPECT_EQ(Started().back(), "Change to new Database Image");
    EXPECT_TRUE(app_->Terminated());
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}

TEST_F(FormMainTest, TheFinishLeavesOnlyTheLabelAndRunsTheScriptOnce) {
    synctest::MakeScript(machine_, "D/prog/skyrow32.exe", "exit 0");
    // The tree as the run's last picture shows it: every step ran and shows how
    // it ended (the test card fails the backup), the first pass's steps and the
    // finish as well as the full pass's.
    std::vector<std::pair<std::string, int>> states;
    // Walks only the top-level nodes, sibling by sibling from the first, at the moment the steps
    // are done.
    form_->OnStepsDone = [this, &states] {
        for (TTreeNode* node = form_->bsSkinTreeView1->Items().GetFirstNode(); node != nullptr;
             node = node->GetNextSibling()) {
            states.emplace_back(node->Text(), node->StateIndex());
        }
    };
    RunUntilWaiting();
    ASSERT_EQ(states.size(), 10u);
    for (const auto& [step, state] : states) {
        EXPECT_NE(state, TTreeActionHandler::kPending) << step;
    }
    // From the seventh node on, each step must have ended done; before that none may still be
    // pending.
    for (size_t i = 6; i < states.size(); ++i) {
        EXPECT_EQ(states[i].second, TTreeActionHandler::kDone) << states[i].first;
    }
    ASSERT_TRUE(app_->Terminated());
    // A second TreeFinished must not run the unmount script again, as the single log line shows.
    form_->TreeFinished(form_.get()); // asked again: nothing more happens

    EXPECT_FALSE(form_->bsSkinTreeView1->Visible());
    EXPECT_FALSE(form_->bsSkinPaintPanelProgress->Visible());
    EXPECT_TRUE(form_->Label1->Visible());
    EXPECT_EQ(form_->Label1->Caption(), "Processing Data");
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    EXPECT_FALSE(form_->ActionCopyImageFromStick->Visible());
}

TEST_F(FormMainTest, TheWindowMidRunShowsTheTreeAndTheProgressBar) {
    // The program runs long enough for the window to handle a message meanwhile.
    synctest::MakeScript(machine_, "D/prog/skyrow32.exe", "sleep 0.5");
    TBitmap flying, shot;
    form_->OnStepLog = [this, &flying, &shot](const std::string& line) {
        log_.push_back(line);
        if (line == "program d:\\prog\\skyrow32.exe started") {
            // Queued on the application, so it runs from the message loop during the program step:
            // one picture before any progress is set, one after setting 40.
            app_->Post([this, &flying, &shot] {
                form_->RenderClient(flying);
                form_->SetProgress(40);
                form_->RenderClient(shot);
                form_->SaveToPng(std::string(SYNC_TEST_OUTPUT_DIR) + "/relaybox_midrun.png");
            });
        }
    };

    RunUntilWaiting();

    ASSERT_EQ(shot.Width(), 320);
    ASSERT_EQ(shot.Height(), 240);
    // While the flight runs its step reports no progress: the bar shows its
    // frame and stripes that say it works, not one colour.
    ASSERT_EQ(flying.Width(), 320);
    std::map<TColor, int> colours;
    // Rows 0 to 16 hold the bar. Of its 5440 pixels, more than 1360 must be black and more than
    // 680 gray, with none white.
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 320; ++x) {
            ++colours[flying.Canvas()->Pixel(x, y)];
        }
    }
    EXPECT_EQ(colours.count(clWhite), 0u) << "nothing measured";
    EXPECT_GT(colours[clBlack], 320 * 17 / 4);
    EXPECT_GT(colours[clGray], 320 * 17 / 8);
    // Ends of the middle row and the top and bottom of the middle column.
    const std::pair<int, int> frame[] = {{0, 8}, {319, 8}, {160, 0}, {160, 16}};
    for (const auto& [x, y] : frame) {
        EXPECT_EQ(flying.Canvas()->Pixel(x, y), clGray) << x << "," << y;
    }
    // The bar: white for 40 % of the width inside its frame, black after it.
    EXPECT_EQ(shot.Canvas()->Pixel(60, 8), clWhite);
    EXPECT_EQ(shot.Canvas()->Pixel(200, 8), clBlack);
    // The current step's row is drawn on black; the tree shows below the bar.
    int blackRows = 0;
    // Black pixels in column 300 below the bar must number between 6 and 59.
    for (int y = 17; y < 240; ++y) {
        blackRows += shot.Canvas()->Pixel(300, y) == clBlack ? 1 : 0;
    }
    EXPECT_GT(blackRows, 5);
    EXPECT_LT(blackRows, 60);
}
