#include "CoreFixture.h"
#include "core/TGPSClock.h"
#include "platform/portio/TPortScript.h"

#include <chrono>
#include <thread>

namespace {

constexpr double MsPerDay = 86400000.0;

class GPSClockTest : public CoreTest {
protected:
    double Ms(double days) const { return days * MsPerDay; }
};

TEST_F(GPSClockTest, WindowsArePassedOutsideTheirSpanAndAZeroWindowOnceTimeMoves) {
    TGPSClock gps;
    TTimeWindow zero = gps.MakeTimeWindow(0);
    EXPECT_TRUE(gps.IsInWindow(zero));
    clock.Advance(1);
    EXPECT_FALSE(gps.IsInWindow(zero));

    TTimeWindow span = gps.MakeTimeWindow(1500);
    clock.Advance(1500);
    EXPECT_TRUE(gps.IsInWindow(span));
    clock.Advance(1);
    EXPECT_FALSE(gps.IsInWindow(span));
    EXPECT_FALSE(gps.IsInWindow({span.End + 10, span.End + 20})) << "not yet started";
}

TEST_F(GPSClockTest, StopwatchIdsGrowFromTheHighestRunningOne) {
    TGPSClock gps;
    int32_t a = gps.StartTimerAndGiveID(), b = gps.StartTimerAndGiveID(),
            c = gps.StartTimerAndGiveID();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    clock.Advance(40);
    EXPECT_EQ(gps.StopTimerAndGiveElapsed(b), 40);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(gps.StartTimerAndGiveID(), 4);

    int32_t unknown = 77;
    EXPECT_EQ(gps.GetTimerElapsed(unknown), 0);
    EXPECT_EQ(gps.StopTimerAndGiveElapsed(unknown), 0);
    EXPECT_EQ(unknown, 0);

    for (int32_t id : {1, 3, 4}) {
        int32_t stop = id;
        gps.StopTimerAndGiveElapsed(stop);
    }
    EXPECT_EQ(gps.StartTimerAndGiveID(), 1);
    EXPECT_FALSE(gps.StopwatchError());
}

TEST_F(GPSClockTest, GPSTimeRunsFromStartUntilAFixThenFromTheFixPlusLatency) {
    TGPSClock gps;
    const double start = gps.StartTime;
    clock.Advance(2000);
    EXPECT_NEAR(Ms(gps.GetGPSNow() - start), 2000, 1e-3);
    EXPECT_FALSE(gps.Locked);
    EXPECT_EQ(gps.SynchState, TGPSClock::SynchSeeking);

    gps.AddGPSTimeFix(0.5); // no valid time
    EXPECT_EQ(gps.LastFixTime, 0);

    const double fix = EncodeDateTime(2024, 5, 17, 8, 0, 0, 0);
    gps.AddGPSTimeFix(fix);
    clock.Advance(200);
    EXPECT_NEAR(Ms(gps.GetGPSNow() - fix), 250, 1e-3);
}

TEST_F(GPSClockTest, SimulatorModeRunsFromStartAndCountsAsLocked) {
    globals->SimulatorMode = true;
    TGPSClock gps;
    gps.AddGPSTimeFix(EncodeDate(2020, 1, 1));
    clock.Advance(300);
    EXPECT_NEAR(Ms(gps.GetGPSNow() - gps.StartTime), 300, 1e-3);
    EXPECT_TRUE(gps.Locked);
    EXPECT_EQ(gps.SynchState, TGPSClock::SynchLocked);
}

TEST_F(GPSClockTest, CloseFixesWhileLockedTakeThePreviousDifferenceBackOut) {
    TGPSClock gps;
    const double t0 = EncodeDateTime(2024, 5, 17, 8, 0, 0, 0);
    gps.AddGPSTimeFix(t0);
    clock.Advance(100);
    gps.Locked = true;
    gps.LockMs = clock.Milliseconds();
    gps.LockedTime = t0 + 100 / MsPerDay;
    gps.Synchronizing = true;

    // 2 ms behind the clock: average (0*50 + d1) / 51.
    const double d1 = -2 / MsPerDay;
    gps.AddGPSTimeFix(gps.GetGPSNow() + d1);
    EXPECT_NEAR(Ms(gps.FixClockDifference), Ms(d1), 1e-3);
    EXPECT_NEAR(Ms(gps.FixDifferenceAverage), Ms(d1 / 51), 1e-3);

    // 10 ms later, 1 ms behind: the previous difference comes out first.
    clock.Advance(10);
    const double d2 = -1 / MsPerDay;
    gps.AddGPSTimeFix(gps.GetGPSNow() + d2);
    const double out = (d1 / 51 * 50 - d1) / 51;
    EXPECT_NEAR(Ms(gps.FixDifferenceAverage), Ms((out * 50 + d2) / 51), 1e-3);
    EXPECT_TRUE(gps.Locked);

    // A fix ahead of the clock means it runs behind the receiver: the lock goes.
    clock.Advance(100);
    gps.AddGPSTimeFix(gps.GetGPSNow() + 1 / MsPerDay);
    EXPECT_FALSE(gps.Locked);
}

// Drives the synchronisation step by hand every 5 ms on the virtual clock, with
// each PPS read taking 1 ms, against a scripted PPS input on the direct port
// (0x78, mask 4).
class PPSLockTest : public GPSClockTest {
protected:
    void SetUp() override {
        gps = std::make_unique<TGPSClock>();
        TGPSClock* g = gps.get();
        gps->ReadPPS = [this, g] {
            clock.Advance(1);
            return g->ReadDirectPPS();
        };
        gps->Synchronizing = true;
    }

    // A receiver sending ten fixes a second; the first is stamped X.800 and, with
    // the clock's 50 ms latency, GPS second X+1 begins 150 ms after it. The PPS
    // bit is high for the 200 ms before each whole GPS second.
    void StartReceiver() {
        ports->Load(TPortScript::Parse("wave 0x78 2 1000 200\n", "pps"));
        clock.Advance(50);
        firstFixMs = clock.Milliseconds();
        edgeMs = firstFixMs + 150;
        FeedFixes();
    }

    void FeedFixes() {
        const int64_t slot = (clock.Milliseconds() - firstFixMs) / 100;
        if (slot > lastFedSlot) {
            lastFedSlot = slot;
            gps->AddGPSTimeFix(firstFix + static_cast<double>(slot * 100) / MsPerDay);
        }
    }

    // Runs a step every 5 ms for `ms` of virtual time.
    void Run(int64_t ms) {
        const int64_t until = clock.Milliseconds() + ms;
        while (clock.Milliseconds() < until) {
            FeedFixes();
            gps->fCheckSynchNew();
            clock.Advance(5);
        }
    }

    std::unique_ptr<TGPSClock> gps;
    const double firstFix = EncodeDateTime(2024, 5, 17, 8, 0, 0, 800);
    int64_t firstFixMs = 0;
    int64_t edgeMs = 0;
    int64_t lastFedSlot = -1;
};

TEST_F(PPSLockTest, LocksToTheEdgeConfirmsOnRecheckAndDropsOnAMissedEdge) {
    StartReceiver();
    Run(1000);
    ASSERT_TRUE(gps->Locked);
    EXPECT_EQ(gps->SynchState, TGPSClock::SynchLocked);
    EXPECT_EQ(gps->LockMs, edgeMs);
    EXPECT_NEAR(gps->LockedTime, EncodeDateTime(2024, 5, 17, 8, 0, 1, 0), 1e-9);
    EXPECT_FALSE(gps->LockValid) << "the first lock has no validity window";
    EXPECT_NEAR(Ms(gps->GetGPSNow() - gps->LockedTime),
                static_cast<double>(clock.Milliseconds() - gps->LockMs), 1e-3);

    Run(11500); // the re-check 11 s after the lock sees the edge
    EXPECT_TRUE(gps->Locked);
    ASSERT_TRUE(gps->LockValid);
    const TTimeWindow window = gps->LockWindow();
    EXPECT_EQ(window.End - window.Start, 180000);

    ports->Load(TPortScript::Parse("at 0 bit 0x78 2 0\n", "no pps"));
    Run(10500); // the next re-check, 22 s after the lock, finds no pulse
    EXPECT_FALSE(gps->Locked);
    EXPECT_FALSE(gps->LockValid);
}

TEST_F(PPSLockTest, AConfirmedLockNotRecheckedWithinItsWindowIsDropped) {
    StartReceiver();
    Run(12500);
    ASSERT_TRUE(gps->LockValid);
    clock.Advance(181000); // no step ran in between
    gps->fCheckSynchNew();
    EXPECT_FALSE(gps->Locked);
    EXPECT_EQ(gps->SynchState, TGPSClock::SynchSeeking);
}

// The synchronisation thread itself, on the virtual clock: with no pulse on the
// input every attempt fails, and the fifth ends the thread for good.
TEST_F(GPSClockTest, FiveFailedAttemptsEndTheThreadForGood) {
    ports->SetRegister(0x78, 0);
    TGPSClock gps;
    TObject* endedBy = nullptr;
    gps.OnSynchThreadTerminate = [&](TObject* sender) { endedBy = sender; };
    const double firstFix = EncodeDateTime(2024, 5, 17, 8, 0, 0, 800);
    const int64_t firstFixMs = clock.Milliseconds();
    gps.SetSynchronizing(true);
    EXPECT_TRUE(gps.Synchronizing);

    int64_t lastFedSlot = -1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gps.ThreadEnded && std::chrono::steady_clock::now() < giveUp) {
        const int64_t slot = (clock.Milliseconds() - firstFixMs) / 100;
        if (slot > lastFedSlot) {
            lastFedSlot = slot;
            gps.AddGPSTimeFix(firstFix + static_cast<double>(slot * 100) / MsPerDay);
        }
        app.CheckSynchronize(0);
        if (clock.TimedWaiters() == 0) {
            std::this_thread::yield();
            continue;
        }
        clock.Advance(5);
        for (int spin = 0; spin < 2000 && clock.TimedWaiters() != 0; ++spin)
            std::this_thread::yield();
    }
    ASSERT_TRUE(gps.ThreadEnded);
    EXPECT_EQ(endedBy, &gps);
    EXPECT_EQ(gps.FailedTries, 5);
    EXPECT_EQ(gps.SynchState, TGPSClock::SynchStopped);
    EXPECT_FALSE(gps.Synchronizing);
    EXPECT_FALSE(gps.StopRequested);

    gps.SetSynchronizing(true);
    EXPECT_EQ(gps.SynchState, TGPSClock::SynchStopped) << "an ended thread is not restarted";
    EXPECT_EQ(clock.TimedWaiters(), 0u);
}

TEST_F(GPSClockTest, CreationSetsUpThePPSPortsOnlyThroughThePortLayer) {
    {
        TGPSClock gps;
        std::vector<TFakePortIO::TWrite> expected = {
            {1000, 152, 26}, {1000, 153, 89}, {1000, 154, 1}};
        EXPECT_EQ(ports->Writes(), expected);
    }
    ports->ClearWrites();
    globals->SimulatorMode = true; // reads the parallel port, writes nothing at creation
    TGPSClock sim;
    EXPECT_TRUE(ports->Writes().empty());

    // Without the driver nothing reaches any port, and the PPS reads low.
    TWinIo::Instance().Shutdown();
    ports->SetRegister(0x78, 0xFF);
    TGPSClock unready;
    EXPECT_TRUE(ports->Writes().empty());
    EXPECT_FALSE(unready.ReadDirectPPS());
}

TEST_F(GPSClockTest, AStepThatFailsEndsTheThreadWithItsPlaceInTheMessage) {
    TGPSClock gps;
    gps.ReadPPS = []() -> bool { throw Exception("port gone"); };
    gps.AddGPSTimeFix(EncodeDateTime(2024, 5, 17, 8, 0, 0, 900));
    gps.SynchState = TGPSClock::SynchSeeking;
    try {
        gps.fCheckSynchNew();
        FAIL() << "the step should raise";
    } catch (const EGPSClockError& e) {
        EXPECT_STREQ(e.what(), "fCheckSynchNew port gone");
    }
}

} // namespace
