#include "CockpitFixture.h"
#include "cockpit/TAppIdleThread.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TInstrumentThread.h"
#include "platform/rtl/InvariantChecks.h"
#include "tests/platform/os/TChildTempInside.h"

#include <algorithm>

namespace {

using F = TFormFlight_Bag;

class CycleTest : public CockpitTest {
protected:
    // Starts the cockpit the way its start-up chain does, with stand-ins for the
    // receiver links and the raw-data stores.
    void StartCockpit(bool backupThreadEnds = true) {
        globals->CycleState = F::csStarting;
        globals->LiveObjects |= F::loClockSynchThread | F::loRawFileCheck | F::loBackupRawFileCheck;
        form->MainRawHandler = std::make_unique<TStandInRawStore>(*form, F::loRawFileCheck, true);
        form->BackupRawHandler =
            std::make_unique<TStandInRawStore>(*form, F::loBackupRawFileCheck, backupThreadEnds);
        receiver = std::make_shared<TStandInLink>(true, &receiverFreed);
        disposed = std::make_shared<TStandInLink>(true, &disposedFreed);
        form->ReceiverLink = receiver;
        form->DisposedLink = disposed;
        form->CreateIdleThread();
        form->CreateComThread();
        form->CreateExtrapAndInstrumentThreads();
    }

    // Follows the cycle state for `ms`, noting each state it enters.
    void Follow(int64_t ms, uint8_t until = 0) {
        Drive(ms, [&] {
            if (states.empty() || states.back() != globals->CycleState)
                states.push_back(globals->CycleState);
            return until != 0 && globals->CycleState == until;
        });
    }

    std::vector<int> states;
    std::shared_ptr<TStandInLink> receiver, disposed;
    bool receiverFreed = false, disposedFreed = false;
};

TEST_F(CycleTest, WalksFromStartUpThroughRunningToAnOrderlyEndAndItsThreadsStop) {
    StartCockpit();
    Follow(300);
    EXPECT_GT(receiver->Polls, 0) << "the device poll runs during start-up";

    // The start-up chain finishes once the first valid GPS time came in.
    globals->CycleState = F::csStartupFinished;
    globals->ResumeMask |= F::loInstrumentThread | F::loExtrapThread | F::loPortThread;
    form->ResumeThreads();
    Follow(300);
    EXPECT_EQ(globals->CycleState, F::csRunning);
    EXPECT_EQ(RunningThreads(), 4u);

    globals->CycleState = F::csQuitPending; // the first QUIT press
    Follow(300);
    globals->CycleState = F::csClosing; // the close request
    receiver.reset();
    disposed.reset();
    Follow(3000, F::csWaitingForThreads);
    // The stopped threads end in their own (real) time; the cycle waits for them.
    ServeUntil([&] { return globals->LiveObjects == F::loIdleThread; });
    Follow(300, F::csReadyToEnd);

    const std::vector<int> expected = {1, 10, 2, 3, 4, 6, 7, 8, 11, 9};
    EXPECT_EQ(states, expected);

    EXPECT_TRUE(receiverFreed);
    EXPECT_TRUE(disposedFreed);
    EXPECT_EQ(globals->LiveObjects, F::loIdleThread);
    EXPECT_EQ(globals->ResumeMask, 0);
    EXPECT_TRUE(form->ComThread->Finished());
    EXPECT_TRUE(form->ExtrapThread->Finished());
    EXPECT_TRUE(form->InstrumentThread->Finished());
    EXPECT_TRUE(gps->ThreadEnded);

    form.reset(); // frees the idle thread too
    EXPECT_EQ(globals->LiveObjects, 0);
}

TEST_F(CycleTest, ClosingClosesTheLinksOnOneCycleFreesThemOnALaterOneAndPostsTheRawData) {
    StartCockpit();
    // One start-up cycle: the disposal step closes the disposed link; a second
    // one would free it before the close request.
    Follow(100);
    TStandInLink* r = receiver.get();
    TStandInLink* d = disposed.get();
    receiver.reset(); // the form holds the only references now
    disposed.reset();
    auto* main = static_cast<TStandInRawStore*>(form->MainRawHandler.get());
    auto* backup = static_cast<TStandInRawStore*>(form->BackupRawHandler.get());

    globals->CycleState = F::csClosing;
    Follow(200, F::csClosingPorts);
    Follow(110); // one cycle of state 6: the ports close, nothing is freed yet
    EXPECT_EQ(globals->CycleState, F::csClosingPorts);
    // A link the form freed too early must fail here, not be read after its end.
    ASSERT_FALSE(receiverFreed);
    ASSERT_FALSE(disposedFreed);
    EXPECT_EQ(r->Closes, 1);
    EXPECT_EQ(d->Closes, 1);
    EXPECT_TRUE(form->ComThread->Suspended());
    EXPECT_EQ(globals->ResumeMask, F::loIdleThread);

    Follow(200, F::csClosingRawTables); // the next cycle frees them
    EXPECT_TRUE(receiverFreed);
    EXPECT_TRUE(disposedFreed);
    const int64_t freedAt = clock.Milliseconds();
    Follow(1500, F::csStoppingThreads);
    EXPECT_GE(clock.Milliseconds() - freedAt, 1000) << "a second passes before the raw tables";
    ASSERT_EQ(main->Posts.size(), 1u);
    EXPECT_FALSE(main->Posts[0].SkipIndexing);
    EXPECT_FALSE(main->Posts[0].Verify);
    Follow(300, F::csWaitingForThreads);
    ServeUntil([&] { return globals->LiveObjects == F::loIdleThread; });
    Follow(300, F::csReadyToEnd);
    EXPECT_EQ(globals->CycleState, F::csReadyToEnd);
    EXPECT_EQ(backup->Stops, 1);
    EXPECT_EQ(form->MainRawHandler, nullptr);
}

TEST_F(CycleTest, AStoreWhoseThreadNeverEndsKeepsTheCycleWaiting) {
    StartCockpit(false);
    Follow(200);
    globals->CycleState = F::csClosing;
    Follow(3000, F::csWaitingForThreads);
    ServeUntil([&] { return globals->LiveObjects == (F::loIdleThread | F::loBackupRawFileCheck); });
    Follow(1000);
    EXPECT_EQ(globals->CycleState, F::csWaitingForThreads);
    EXPECT_EQ(globals->LiveObjects, F::loIdleThread | F::loBackupRawFileCheck);
}

TEST_F(CycleTest, ThreadEndsClearTheirLiveBitsByKind) {
    StartCockpit();
    form->ThreadTerminated(form->BackupRawHandler.get());
    form->ThreadTerminated(gps.get());
    EXPECT_EQ(globals->LiveObjects, F::loRawFileCheck | F::loInstrumentThread | F::loExtrapThread |
                                        F::loIdleThread | F::loComThread);
    form->ThreadTerminated(nullptr);
    form->ThreadTerminated(receiver.get()); // not a thread owner: nothing
    EXPECT_EQ(globals->LiveObjects, F::loRawFileCheck | F::loInstrumentThread | F::loExtrapThread |
                                        F::loIdleThread | F::loComThread);
}

// A late first valid time at the end of the close sequence, or running without
// the rest of the start-up, are faults of the cycle that a checked run stops at.
TEST_F(CycleTest, AMoveOutsideTheStateListStopsACheckedRun) {
    const InvariantChecks::TScope checks(true);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TChildTempInside childTemp(sandbox);
    form->StartUpFinished = true;
    globals->CycleState = F::csReadyToEnd;
    EXPECT_DEATH(form->FinishStartUp(), "CycleState 9 -> 10 is not a move of the cycle");
    globals->CycleState = F::csStarting;
    EXPECT_DEATH(form->SetCycleState(F::csRunning), "CycleState 1 -> 2 is not a move");
    form->SetCycleState(F::csQuitPending);
    EXPECT_EQ(globals->CycleState, F::csQuitPending) << "a listed move passes";
}

} // namespace
