// Receiver identification and set-up on the virtual clock: the probe windows
// against a receiver simulated on a pseudo-terminal mapped as COM1, and the
// switch to the next receiver kind.

#include "CockpitFixture.h"
#include "cockpit/TComLinkControl.h"
#include "devices/TAshtecCom.h"
#include "devices/TJavadCom.h"
#include "devices/TNovatel4Com.h"
#include "devices/TNovatelCom.h"
#include "devices/TRecIdentCom.h"
#include "tests/platform/os/VirtualClockDriver.h"
#include "tools/gpssim/TReceiverSimulator.h"
#include "tools/gpssim/TSimDialects.h"
#include "tools/gpssim/TSyntheticFlight.h"

#include <atomic>

namespace {

using F = TFormFlight_Bag;

class ReceiverSetUp : public CockpitTest {
protected:
    ReceiverSetUp() {
        // Each close request is stored as milliseconds since the fixture was made; the tests treat
        // an empty vector as "no fatal stop yet" and use it to end `Run` early.
        globals->CloseNavigationForm = [this] {
            closeRequests.push_back(clock.Milliseconds() - started);
        };
        globals->ShowMessageHook = [this](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            Shown.push_back(FormatArgs(format, args));
            // ShownAt is kept in step with Shown, so ShownAt.back() is the time of the message in
            // Shown.back().
            ShownAt.push_back(clock.Milliseconds() - started);
        };
    }

    // COM1 is the simulated receiver's pseudo-terminal.
    void MapCom1(const TReceiverSimulator& sim) {
        TMachineConfig config = sandbox.Config();
        config.Set("COM1", sim.SlavePath());
        TMachineConfig::SetCurrent(config);
    }

    // The cockpit's device poll every 50 ms, its cycle's identification and
    // receiver steps every 100 ms, the receiver's epochs every 200 ms.
    void Run(TReceiverSimulator& sim, int64_t ms, const std::function<bool()>& done) {
        TVirtualClockDriver driver(clock);
        TSyntheticFlight flight;
        // The bound is virtual time, not real time: 25000 ms means at most 500 steps of 50 ms.
        // Because `done` is checked before each step, a condition that already holds runs no step
        // at all.
        for (int64_t t = 0; t < ms && !done(); t += 50) {
            // Epochs go out at t = 0, 200, 400 … with flight time t/1000 seconds. The short real
            // sleep after a sent epoch gives the bytes time to cross the pseudo-terminal before
            // the cockpit polls.
            if (t % 200 == 0 && sim.SendEpoch(flight.At(t / 1000.0)) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            form->fCheckCallTimerCode();
            // This waits up to 20 × 100 µs = 2 ms of real time for the simulator to receive a
            // command from the cockpit, and stops as soon as ServiceInput returns something.
            for (int i = 0; i < 20 && sim.ServiceInput().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            // This runs on every second 50 ms step. Identification runs before disposal, so a link
            // closed in one cycle is freed in a later one.
            if (t % 100 == 0) {
                form->IdentificationStep();
                form->ReceiverDisposalStep();
            }
            // The clock moves on only after the step, so the first poll and cycle happen at the
            // start time itself.
            clock.Advance(50);
        }
    }

    // This is read once when the fixture is built, before StartIdentification or InitReceiver
    // runs, so all recorded times count from fixture construction.
    int64_t started = clock.Milliseconds();
    std::vector<int64_t> closeRequests;
    std::vector<int64_t> ShownAt;
};

struct TProbeCase {
    uint32_t ReceiverBaud;
    // IdentifiedBefore is an exclusive upper bound and is only read when IdentifiedAfter is
    // non-zero.
    int64_t IdentifiedAfter; // ms; 0: never
    int64_t IdentifiedBefore;
};

class ReceiverProbes : public ReceiverSetUp, public ::testing::WithParamInterface<TProbeCase> {};

TEST_P(ReceiverProbes, AnswerAtTheInitialOrFinalRateOrAFatalStopAfterBothPasses) {
    const TProbeCase c = GetParam();
    TReceiverSimulator sim(MakeSimDialect("novatel4"), c.ReceiverBaud);
    MapCom1(sim);
    form->StartIdentification();
    ASSERT_EQ(form->IdentStep, F::isProbing);

    // The 25000 ms limit leaves room beyond the 17600 ms latest fatal stop checked below.
    Run(sim, 25000, [&] { return form->ReceiverLink != nullptr || !closeRequests.empty(); });
    const int64_t at = clock.Milliseconds() - started;
    if (c.IdentifiedAfter > 0) {
        EXPECT_GE(at, c.IdentifiedAfter);
        EXPECT_LT(at, c.IdentifiedBefore);
        EXPECT_EQ(form->ReceiverKind, 1);
        EXPECT_NE(dynamic_cast<TNovatel4Com*>(form->ReceiverCom()), nullptr);
        EXPECT_EQ(form->QualityPtr, form->ReceiverCom()->QualityPtr);
        EXPECT_TRUE(closeRequests.empty());
        // The extra 200 ms gives two more 100 ms cycles, which lets the identification link be
        // released and the step reach isDone.
        Run(sim, 200, [] { return false; });
        EXPECT_EQ(form->IdentLink, nullptr) << "the identification link goes on the next cycle";
        EXPECT_EQ(form->IdentStep, F::isDone);
    } else {
        ASSERT_EQ(closeRequests.size(), 1u);
        EXPECT_EQ(Shown.back(), "GPS Receiver Failed to Open!!!  Shutting down system!");
        // 4000 + 4000 + 4000 + 1000 + 4000 ms of probing, each step on the
        // first 100 ms cycle after its window.
        EXPECT_GE(ShownAt.back(), 17000);
        EXPECT_LE(ShownAt.back(), 17600);
        EXPECT_EQ(form->ReceiverLink, nullptr);
        Run(sim, 200, [] { return false; });
        EXPECT_EQ(form->IdentLink, nullptr);
        const std::string log = sandbox.ReadFile("C/Kestrix/error.txt");
        EXPECT_NE(log.find("At Final Baudrate, output is: "), std::string::npos);
        EXPECT_NE(log.find("At Initial Baudrate, output is: "), std::string::npos);
    }
}

// 9600 must be identified within the first 4000 ms window and 38400 between 8000 and 9500 ms. 4800
// matches no probed rate and must end in the fatal stop.
INSTANTIATE_TEST_SUITE_P(Rates, ReceiverProbes,
                         ::testing::Values(TProbeCase{9600, 1, 4000}, TProbeCase{38400, 8000, 9500},
                                           TProbeCase{4800, 0, 0}),
                         [](const ::testing::TestParamInfo<TProbeCase>& info) {
                             return "Receiver" + std::to_string(info.param.ReceiverBaud);
                         });

// A receiver that stops answering during start-up gives way to the next kind
// of the table, one cycle closing it and a later one freeing it.
TEST_F(ReceiverSetUp, ASilentReceiverIsReplacedByTheNextKindUntilNoneIsLeft) {
    TReceiverSimulator sim(MakeSimDialect("nmea"), 4800); // answers no link
    MapCom1(sim);
    std::vector<TReceiverClass> tried;
    form->ReceiverKind = 1;
    ASSERT_TRUE(form->InitReceiver(1, true));
    // There are at most four rounds, one per expected receiver class. The loop stops as soon as a
    // close request shows the table is exhausted.
    for (int round = 0; round < 4 && closeRequests.empty(); ++round) {
        // The class is recorded before ReceiverNotRespondingStep replaces the link, so `tried`
        // lists each kind in the order it was used.
        tried.push_back(ReceiverClassOf(form->ReceiverCom()));
        form->ReceiverNotRespondingStep();
        EXPECT_EQ(form->ReceiverLink, nullptr);
        EXPECT_NE(form->DisposedLink, nullptr);
        // The 400 ms run gives four identification and disposal cycles. That is enough for the
        // disposed link to be freed and the next kind's link to open, unless a close request comes
        // first.
        Run(sim, 400, [&] { return form->ReceiverLink != nullptr || !closeRequests.empty(); });
    }
    EXPECT_EQ(tried,
              (std::vector<TReceiverClass>{TReceiverClass::Novatel4, TReceiverClass::Javad,
                                           TReceiverClass::Ashtec, TReceiverClass::Novatel}));
    ASSERT_EQ(closeRequests.size(), 1u);
    EXPECT_EQ(Shown.back(), "All known receivers failed to be identified!!!  Shutting Down!");
    // Starting from kind 1, three replacements leave ReceiverKind at 4 when no kind remains.
    EXPECT_EQ(form->ReceiverKind, 4);
}

} // namespace
