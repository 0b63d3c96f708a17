// The close request and the modes the form decides at its creation.

#include "CockpitFixture.h"
#include "cockpit/TSimulatorWindow.h"
#include "platform/app/TTimer.h"

namespace {

using F = TFormFlight_Bag;

// Uses the cockpit fixture so the form, its clock and the master timer are in place.
class CloseRequest : public CockpitTest {};

TEST_F(CloseRequest, StartsTheCloseSequenceFromAnyStateBelowClosingAndOtherwiseWaits) {
    struct TCase {
        uint8_t Before, After;
        bool TimerOn;
    };
    for (const TCase c :
         {TCase{F::csStarting, F::csClosing, true}, TCase{F::csRunning, F::csClosing, true},
          TCase{F::csQuitPending, F::csClosing, true},
          TCase{F::csClosingRawTables, F::csClosingRawTables, false},
          TCase{F::csWaitingForThreads, F::csWaitingForThreads, false}}) {
        globals->CycleState = c.Before;
        // The timer is switched off before each case, so TimerOn shows whether this close query
        // turned it on.
        form->TimerCloseApp->SetEnabled(false);
        bool canClose = true;
        form->FormCloseQuery(nullptr, canClose);
        // The close query always refuses here; closing goes on through the timer and the cycle
        // states.
        EXPECT_FALSE(canClose);
        EXPECT_EQ(globals->CycleState, c.After) << int(c.Before);
        EXPECT_EQ(form->TimerCloseApp->Enabled(), c.TimerOn) << int(c.Before);
    }
}

TEST_F(CloseRequest, WhenReadyTheIdleThreadEndsFirstThenTheApplication) {
    form->CreateIdleThread();
    globals->CycleState = F::csReadyToEnd;
    form->TimerCloseApp->SetEnabled(true);
    bool canClose = true;
    form->FormCloseQuery(nullptr, canClose);
    // In csReadyToEnd the first query starts the idle thread's end, and the application does not
    // terminate yet.
    EXPECT_FALSE(canClose) << "the idle thread is told to end first";
    EXPECT_FALSE(app.Terminated());
    // Serves messages until all live-object bits are clear, which means the idle thread has ended.
    ServeUntil([&] { return globals->LiveObjects == 0; });
    form->FormCloseQuery(nullptr, canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(form->TimerCloseApp->Enabled());
}

TEST_F(CloseRequest, AQuitQuestionThatTimesOutRestoresTheStateBeforeIt) {
    form->SavedCycleState = F::csRunning;
    form->QuitPrompt = 1;
    globals->CycleState = F::csQuitPending;
    // A pending quit is cancelled: SavedCycleState comes back and QuitPrompt is reset.
    form->QuitCancelledOnHide(nullptr);
    EXPECT_EQ(globals->CycleState, F::csRunning);
    EXPECT_EQ(form->QuitPrompt, 0);
    globals->CycleState = F::csClosing; // only a pending quit is cancelled
    form->QuitCancelledOnHide(nullptr);
    EXPECT_EQ(globals->CycleState, F::csClosing);
}

TEST_F(CloseRequest, FinishingTheStartUpTwiceOnlySetsTheStateAgain) {
    form->StartUpFinished = true;
    globals->CycleState = F::csRunning;
    // A second call still sets csStartupFinished, and ResumeMask stays 0.
    form->FinishStartUp();
    EXPECT_EQ(globals->CycleState, F::csStartupFinished);
    EXPECT_EQ(globals->ResumeMask, 0);
}

// The cycle can run inside a link's poll (the link's waits process messages):
// the close sequence must not free that link under it.
TEST_F(CloseRequest, ALinkIsNotFreedWhileItsOwnPollRuns) {
    bool freed = false;
    auto link = std::make_shared<TStandInLink>(true, &freed);
    // The form owns the link after the move; the raw pointer lets the test reach its counters
    // while the form holds it.
    TStandInLink* raw = link.get();
    form->ReceiverLink = std::move(link);
    globals->CycleState = F::csClosing;
    raw->OnPoll = [&] {
        for (int cycle = 0; cycle < 4; ++cycle) {
            bool done = false;
            // Four idle cycles run inside the poll, as when the link's waits process messages.
            form->ApplicationIdle(nullptr, done);
        }
        EXPECT_FALSE(freed);
        EXPECT_EQ(raw->Closes, 1);
        EXPECT_EQ(globals->CycleState, F::csClosingPorts);
    };
    // This call polls the receiver link, which runs OnPoll and the nested cycles.
    form->fCheckCallTimerCode();
    // Cleared so that the later idle cycle does not run the nested cycles again.
    raw->OnPoll = nullptr;
    bool done = false;
    form->ApplicationIdle(nullptr, done);
    // Once the poll has returned, one more cycle frees the link and goes on to csClosingRawTables.
    EXPECT_TRUE(freed);
    EXPECT_EQ(globals->CycleState, F::csClosingRawTables);
}

// A simulator window that only counts StartForm calls and has its own output buffer; its other
// overrides do nothing.
class TStandInSimulatorWindow : public TSimulatorWindow {
public:
    explicit TStandInSimulatorWindow(int& starts) : Starts(starts) {}
    void StartForm() override { ++Starts; }
    void AddMapWindow() override {}
    std::string* OutputBuffer() override { return &Buffer; }
    void SetOnOutputBufferChanged(std::function<void()>) override {}
    void CycleStep() override {}
    void TakeKeyFocus() override {}
    int& Starts;
    std::string Buffer;
};

// Simulator mode needs the marker beside the program and a simulator window;
// card mode is the program's drive D:.
TEST_F(CloseRequest, TheMarkerAndTheProgramDriveDecideSimulatorAndCardMode) {
    struct TCase {
        const char* Program;
        bool Marker, Window, Simulator, Card;
    };
    for (const TCase c : {TCase{"D:\\prog\\skyrow32.exe", false, false, false, true},
                          TCase{"D:\\prog\\skyrow32.exe", true, false, false, true},
                          TCase{"C:\\prog\\skyrow32.exe", true, true, true, false}}) {
        // Each case gets fresh globals, so the modes of one case do not leak into the next.
        TGlobalsScope scope;
        const std::string drive(1, c.Program[0]);
        sandbox.MakeFile(drive + "/prog/BDE/idapi32.cfg", "stand-in");
        sandbox.MakeFile(drive + "/prog/BDE/idapi32.dll", "stand-in");
        if (c.Marker)
            sandbox.MakeFile(drive + "/prog/yokesim.exe");
        int starts = 0;
        auto f = std::make_unique<F>(nullptr);
        f->ProgramFile = c.Program;
        if (c.Window)
            f->SimulatorWindow = std::make_unique<TStandInSimulatorWindow>(starts);
        f->FormCreate();
        EXPECT_EQ(scope->SimulatorMode, c.Simulator) << c.Program;
        EXPECT_EQ(scope->CardMode, c.Card) << c.Program;
        EXPECT_EQ(starts, c.Simulator ? 1 : 0);
        // The first 8 characters are the drive and folder with their trailing backslash, for
        // example "D:\prog\".
        EXPECT_EQ(f->ProgramFolder, std::string(c.Program).substr(0, 8));
        EXPECT_EQ(scope->CycleState, F::csStarting);
        // The form is freed while its globals scope is still alive.
        f.reset();
    }
}

} // namespace
