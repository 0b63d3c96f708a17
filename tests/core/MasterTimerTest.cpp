/*
 * Drives TMasterTimer by hand on the fixture's virtual clock, checking when its numbered slots
 * fire, how their exceptions are reported and counted, and when a slot gets disabled. The fixture
 * points globals at its own TGPSClock and timer; TickFor advances the clock 100 ms and calls Tick,
 * as the idle cycle would, collecting the message of every pass that threw. Callbacks clear their
 * own slot's busy flag, since a slot left busy is not fired again.
 */
#include "CoreFixture.h"
#include "core/EUserMessage.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"

#include <vector>

namespace {

class MasterTimerTest : public CoreTest {
protected:
    MasterTimerTest() {
        // These pointers refer to fixture members, so they are valid only while the test runs.
        globals->GPSClock = &gps;
        globals->MasterTimer = &timer;
    }

    // The idle cycle's 100 ms tick, for `ms` of virtual time; returns the
    // messages of the passes that raised.
    std::vector<std::string> TickFor(int64_t ms) {
        std::vector<std::string> errors;
        // The clock moves before each Tick, so the first pass already sees 100 ms elapsed;
        // exceptions are caught per pass so the later ticks still run.
        for (int64_t t = 0; t < ms; t += 100) {
            clock.Advance(100);
            try {
                timer.Tick();
            } catch (const std::exception& e) {
                errors.emplace_back(e.what());
            }
        }
        return errors;
    }

    int64_t Now() const { return clock.Milliseconds(); }

    TGPSClock gps;
    TMasterTimer timer{nullptr, gps};
};

TEST_F(MasterTimerTest, SlotsFireOnTheirIntervalsQuantisedToTheTick) {
    struct TCase {
        int Slot;
        int32_t Interval;
        std::vector<int64_t> Firings; // ms after the start
    };
    // A slot fires on the first tick strictly past its due time, counted from its previous firing:
    // an interval of 100 gives 200, 400, ...; 250 gives 300, then 550 rounds up to 600; 30 fires
    // on every tick.
    const std::vector<TCase> cases = {
        {4, 250, {300, 600, 900, 1200}},
        {14, 100, {200, 400, 600, 800, 1000, 1200}},
        {15, 30, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200}},
        {23, 1000, {1100}},
    };
    const int64_t start = Now();
    std::vector<std::vector<int64_t>> fired(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const int slot = cases[i].Slot;
        timer.SetSlotInterval(slot, cases[i].Interval);
        // Recording the time and then clearing busy; without the release a slot fires once only,
        // as slot 7 shows below.
        timer.SetSlotCallback(slot, [this, slot, &fired, i, start] {
            fired[i].push_back(Now() - start);
            timer.SetSlotBusy(slot, false);
        });
        timer.StartSlot(slot);
    }
    EXPECT_TRUE(TickFor(1200).empty());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(fired[i], cases[i].Firings) << "slot " << cases[i].Slot;
}

TEST_F(MasterTimerTest, AFailingSlotIsReportedUntilItsBudgetIsSpentThenDisabled) {
    int firings = 0;
    timer.SetSlotInterval(4, 100);
    // With three allowed errors the first two failures are reported with their count and the third
    // disables the slot, so firings stops at 3 although ten ticks run.
    timer.SetSlotAllowedErrors(4, 3);
    timer.SetSlotCallback(4, [&] {
        ++firings;
        // The destructor clears busy while the throw unwinds the callback, so the slot is released
        // on the failing path too.
        struct TRelease {
            TMasterTimer& T;
            ~TRelease() { T.SetSlotBusy(4, false); }
        } release{timer};
        throw Exception("disk full");
    });
    timer.StartSlot(4);
    const std::vector<std::string> errors = TickFor(1000);
    const std::vector<std::string> expected = {
        "Hit in Data Post Timer (count:1) disk full",
        "Hit in Data Post Timer (count:2) disk full",
        "Hit, Data Post Timer DISABLED disk full",
    };
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(firings, 3);
    EXPECT_FALSE(timer.GetSlotEnabled(4));
    EXPECT_EQ(timer.LastErrorSlot, 4);
    EXPECT_FALSE(timer.LastErrorTolerated);
}

TEST_F(MasterTimerTest, AnOperatorMessagePassesUnchangedAndIsNotCounted) {
    timer.SetSlotCallback(14, [&] {
        timer.SetSlotBusy(14, false);
        throw EUserMessage("Select an area first");
    });
    timer.StartSlot(14);
    clock.Advance(200);
    try {
        timer.Tick();
        FAIL() << "the message should come through";
    } catch (const EUserMessage& e) {
        EXPECT_EQ(e.Message(), "Select an area first");
    }
    EXPECT_EQ(timer.GetSlotErrorCount(14), 0);
    EXPECT_TRUE(timer.GetSlotEnabled(14));
    EXPECT_FALSE(timer.InsideHit()) << "the pass ended also by the exception";
}

TEST_F(MasterTimerTest, BusyAndCallbackRulesDecideWhetherASlotFires) {
    int keptBusy = 0;
    timer.SetSlotCallback(7, [&] { ++keptBusy; }); // never releases its slot
    timer.StartSlot(7);
    timer.StartSlot(9); // enabled without a callback
    EXPECT_TRUE(timer.GetRunning());
    std::vector<std::string> heap;
    globals->DebugHook = [&](const std::string& line) { heap.push_back(line); };
    timer.StartSlot(TMasterTimer::MemoryCheckSlot); // needs no callback

    EXPECT_TRUE(TickFor(600).empty());
    // It fired once: its busy flag stays set, so every later due pass skips it.
    EXPECT_EQ(keptBusy, 1);
    // An enabled slot without a callback is switched off when it falls due, while the memory-check
    // slot stays on and writes one heap line through DebugHook per firing, three in 600 ms.
    EXPECT_FALSE(timer.GetSlotEnabled(9));
    EXPECT_TRUE(timer.GetSlotEnabled(TMasterTimer::MemoryCheckSlot));
    ASSERT_EQ(heap.size(), 3u);
    EXPECT_EQ(heap[0].rfind("TotalAddrSpace: ", 0), 0u);
    EXPECT_NE(heap[0].find("HeapErrorCode:          0;"), std::string::npos) << heap[0];
}

TEST_F(MasterTimerTest, AnOverrunIsReportedOncePerFiring) {
    std::vector<int> overruns;
    timer.OnOverrun = [&](int slot) { overruns.push_back(slot); };
    timer.SetSlotCallback(3, [&] {
        // The callback moves the clock past a 5000 ms window by itself, so each firing reports
        // slot 3 exactly once.
        clock.Advance(5001);
        timer.SetSlotBusy(3, false);
    });
    timer.StartSlot(3);
    TickFor(300); // fires at 200 and, its window long passed, at the next tick
    EXPECT_EQ(overruns, (std::vector<int>{3, 3}));
}

TEST_F(MasterTimerTest, TheClockThreadReleasesItsSlotOnEveryStep) {
    timer.SetSlotBusy(TMasterTimer::GPSClockSlot, true);
    // One step of the clock's check has to clear the busy flag that the timer set for the clock's
    // slot.
    gps.fCheckSynchNew();
    EXPECT_FALSE(timer.GetSlotBusy(TMasterTimer::GPSClockSlot));
}

TEST_F(MasterTimerTest, SlotNumbersOutsideTheTableAreRefused) {
    // Slots run from 0 to 26: 27 and -1 raise EMasterTimerError, while 26 still has a name.
    EXPECT_THROW(timer.StartSlot(27), EMasterTimerError);
    EXPECT_THROW(TMasterTimer::SlotName(-1), EMasterTimerError);
    EXPECT_STREQ(TMasterTimer::SlotName(26), "Data Pipeline Timer3");
}

} // namespace
