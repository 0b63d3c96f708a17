/*
 * Checks how the idle cycle escalates errors thrown by timer-slot callbacks. Tolerated failures
 * show a notice. The failure that reaches the allowed count disables the slot and is reported, and
 * a critical slot then leads to the fatal shutdown path. Each idle pass is run on the virtual
 * clock 100 ms after the last, and any clock pause taken inside the pass is waited out from a
 * second thread. A further test checks in which cycle states the master timer lets a slot fire.
 */
#include "CockpitFixture.h"

#include <thread>

namespace {

using F = TFormFlight_Bag;

class EscalationTest : public CockpitTest {
protected:
    // A slot whose callback always fails (and releases its slot, as callbacks do).
    void FailingSlot(int slot, int allowed, bool critical) {
        timer->SetSlotInterval(slot, 100);
        timer->SetSlotAllowedErrors(slot, allowed);
        timer->SetSlotCritical(slot, critical);
        // The callback clears its own busy flag before throwing, so the slot can fire again on
        // later passes.
        timer->SetSlotCallback(slot, [this, slot] {
            timer->SetSlotBusy(slot, false);
            throw Exception("table locked");
        });
        timer->StartSlot(slot);
    }

    // Runs one idle cycle 100 ms on; a pause on the clock inside it (the error
    // pause, the fatal wait) is waited out by moving time on from outside.
    void CycleWithPauses(int64_t pause) {
        clock.Advance(100);
        // ApplicationIdle blocks on the clock during a pause. The mover therefore waits until one
        // timed waiter is registered and then advances exactly the pause.
        std::thread mover([this, pause] {
            if (pause > 0) {
                clock.WaitForTimedWaiters(1);
                clock.Advance(pause);
            }
        });
        bool done = false;
        form->ApplicationIdle(nullptr, done);
        mover.join();
    }
};

TEST_F(EscalationTest, ToleratedErrorsAreRecordedSilentlyThenTheDisabledSlotIsReported) {
    globals->CycleState = F::csRunning;
    globals->Constants.APP_ERROR_DELAY = 3000;
    // Slot 7 tolerates its first failure and is disabled on its second, with a 100 ms interval.
    FailingSlot(7, 2, false);
    CycleWithPauses(0); // not due yet
    CycleWithPauses(0); // the first error is tolerated
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "Error Encountered and Recorded. Trying to continue");

    const int64_t before = clock.Milliseconds();
    CycleWithPauses(0);
    CycleWithPauses(3000); // the second disables it; the error pause follows
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[1], "Error: Hit, Mark Timer DISABLED table locked:CheckMasterTimer");
    // The 200 ms come from the two passes, and the 3000 ms from the error pause set by
    // APP_ERROR_DELAY.
    EXPECT_EQ(clock.Milliseconds() - before, 200 + 3000);
    EXPECT_FALSE(timer->GetSlotEnabled(7));

    std::vector<std::string> lines;
    for (const std::string& line : ErrorLogLines())
        if (line.find("Mark Timer") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Hit in Mark Timer (count:1) table locked"), std::string::npos);
    EXPECT_NE(lines[1].find("Hit, Mark Timer DISABLED table locked:CheckMasterTimer"),
              std::string::npos);
}

TEST_F(EscalationTest, ADisabledCriticalSlotShutsTheSystemDownThroughTheFatalPath) {
    globals->CycleState = F::csRunning;
    bool closed = false;
    globals->CloseNavigationForm = [&] { closed = true; };
    // Slot 4 is critical and allows one error. Its disabling brings the fatal message, the 10000
    // ms wait inside the second pass, and the CloseNavigationForm call recorded here.
    FailingSlot(4, 1, true);
    CycleWithPauses(0);
    CycleWithPauses(10000);
    EXPECT_TRUE(closed);

    const std::string fatal = "Fatal Error in system timing loop: Data Post Timer !!!!\r\n"
                              "SHUTTING DOWN SYSTEM!!!\r\n"
                              "After automatic shutdown completes, you can try restarting the "
                              "system.";
    const std::string log = sandbox.ReadFile("C/Kestrix/error.txt");
    EXPECT_NE(log.find("Hit, Data Post Timer DISABLED table locked"), std::string::npos);
    EXPECT_NE(log.find(fatal + "\r\n"), std::string::npos) << log;
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[1], fatal);
}

TEST_F(EscalationTest, TheMasterTimerRunsOnlyWhileStartingRunningOrAskingToQuit) {
    int firings = 0;
    timer->SetSlotCallback(14, [&] {
        ++firings;
        timer->SetSlotBusy(14, false);
    });
    timer->StartSlot(14);
    // Two passes are run in each state. The expected total of three fits one firing in each of
    // starting, running and quit-pending, and none while closing or waiting for threads.
    for (uint8_t state :
         {F::csStarting, F::csRunning, F::csQuitPending, F::csClosing, F::csWaitingForThreads}) {
        globals->CycleState = state;
        CycleWithPauses(0);
        CycleWithPauses(0);
    }
    EXPECT_EQ(firings, 3);
}

} // namespace
