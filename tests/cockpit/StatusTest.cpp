/*
 * These tests cover the flight form's status bits and what they cause: the enunciation text picked
 * from the bits in a fixed priority, the bits each baseline mode sets, the detection and restart
 * of a silent receiver, the receiver reset warning, the one-time logging of receiver events, and
 * the report of a failed extrapolation. Cycle moves the test clock forward and then runs one idle
 * pass of the form. That idle pass is where the form reads the bits, updates its labels and serves
 * pending work, so each check follows a Cycle.
 */
#include "CockpitFixture.h"
#include "core/TFormWarning.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMemo.h"

namespace {

using F = TFormFlight_Bag;

class StatusTest : public CockpitTest {
protected:
    // The default step is 100 ms, so 100 cycles make ten seconds of test time. The idle pass's
    // done flag is ignored.
    void Cycle(int64_t ms = 100) {
        clock.Advance(ms);
        bool done = false;
        form->ApplicationIdle(nullptr, done);
    }
};

TEST_F(StatusTest, TheFirstSetBitInItsOrderDecidesTheEnunciation) {
    struct TCase {
        uint16_t Flags;
        const char* Text;
    };
    // The table reads as a priority order. For example, WaitingForDate wins over NoPosition,
    // NotSending wins over ResettingReceiver, and MarkingBaselineAgain wins over MarkingBaseline.
    // The distance text is appended only to the marking and spraying lines. FixIntakeError and
    // ExtrapolationStale give no text on their own.
    const TCase cases[] = {
        {0, ""},
        {F::sfNoPosition | F::sfWaitingForDate, "Waiting for GPS Date Info!"},
        {F::sfNoPosition | F::sfNotSending | F::sfResettingReceiver, "GPS RECEIVER NOT SENDING!"},
        {F::sfNoPosition | F::sfResettingReceiver, "Resetting Receiver!"},
        {F::sfNoPosition | F::sfMarkingBaseline, "No Position!"},
        {F::sfMarkingBaseline | F::sfMarkingBaselineAgain, "MARKING BASELINE AGAIN:"},
        {F::sfMarkingBaseline | F::sfSprayingBaseline, "MARKING BASELINE: 12 m"},
        {F::sfSprayingBaseline | F::sfMarkingLastBaselinePt, "SPRAYING BASELINE: 12 m"},
        {F::sfMarkingLastBaselinePt | F::sfExtrapolationStale, "MARKING LAST BASELINE PT: 12 m"},
        {F::sfFixIntakeError | F::sfExtrapolationStale, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(F::EnunciationText(c.Flags, "12 m"), c.Text) << std::hex << c.Flags;
}

TEST_F(StatusTest, BaselineModesSetTheirBits) {
    const uint16_t all = F::sfMarkingBaseline | F::sfMarkingBaselineAgain | F::sfSprayingBaseline |
                         F::sfMarkingLastBaselinePt;
    struct TCase {
        uint8_t Mode;
        uint16_t Before, After;
    };
    // Mode 0 clears all four baseline bits and keeps the others, such as NoPosition. Mode 1 drops
    // Spraying but keeps MarkingBaselineAgain. Modes 2 to 4 set fixed sets. An unknown mode such
    // as 9 leaves the bits as they were.
    const TCase cases[] = {
        {0, all | F::sfNoPosition, F::sfNoPosition},
        {1, F::sfSprayingBaseline | F::sfMarkingBaselineAgain,
         F::sfMarkingBaseline | F::sfMarkingBaselineAgain},
        {2, all, F::sfSprayingBaseline | F::sfMarkingLastBaselinePt},
        {3, all, F::sfMarkingLastBaselinePt},
        {4, all, 0},
        {9, all, all},
    };
    for (const TCase& c : cases) {
        form->StatusFlags = c.Before;
        form->SetBaselineMode(c.Mode);
        EXPECT_EQ(form->StatusFlags, c.After) << int(c.Mode);
    }
}

TEST_F(StatusTest, ASilentReceiverIsShownAndRestartedOnlyWhenTheStatusChangesLongAfter) {
    auto link = std::make_shared<TStandInLink>(true);
    form->ReceiverLink = link;
    form->StatusFlags = 0;
    globals->CycleState = F::csRunning;
    // The deadline lies 1500 ms ahead. Reaching it exactly still shows nothing; 100 ms past it,
    // the not-sending text and the extrapolation-stopped label appear.
    form->NoFixDeadline = gps->MakeTimeWindow(1500); // the last fix
    Cycle(1500);
    EXPECT_EQ(form->LabelEnunciation->Caption(), "");
    Cycle(100);
    EXPECT_EQ(form->LabelEnunciation->Caption(), "GPS RECEIVER NOT SENDING!");
    EXPECT_TRUE(form->LabelExtrapStopped->Visible());
    for (int i = 0; i < 100; ++i)
        Cycle(); // ten silent seconds without a status change restart nothing
    EXPECT_EQ(link->Reopens, 0);

    globals->CycleState = F::csQuitPending; // the quit prompt clears the bit
    Cycle();
    EXPECT_EQ(form->StatusFlags & F::sfNotSending, 0);
    EXPECT_EQ(form->LabelEnunciation->Caption(), "");
    globals->CycleState = F::csRunning; // back from the prompt: the change restarts the link
    Cycle();
    // After the restart the GPS is unlocked and the no-fix deadline lies ahead again, so the next
    // cycle shows no text.
    EXPECT_EQ(link->Reopens, 1);
    EXPECT_FALSE(gps->Locked);
    EXPECT_TRUE(gps->IsInWindow(form->NoFixDeadline));
    Cycle();
    EXPECT_EQ(form->LabelEnunciation->Caption(), "") << "the renewed deadline runs";
}

TEST_F(StatusTest, AReceiverResetIsAnnouncedOnTheWarningFormForFiveSeconds) {
    TFormWarning warning(nullptr);
    globals->CycleState = F::csRunning;
    // The long deadline keeps the not-sending bit from outranking the reset text.
    form->NoFixDeadline = gps->MakeTimeWindow(60000);
    form->StatusFlags = F::sfResettingReceiver;
    Cycle();
    EXPECT_EQ(form->LabelEnunciation->Caption(), "Resetting Receiver!");
    ASSERT_TRUE(warning.Visible());
    EXPECT_NE(warning.MemoProcess->Text().find(
                  "Resetting Receiver. \r\nIt may take as long as 20 minutes for the receiver "
                  "to be fully operational."),
              std::string::npos);
    // After 50 cycles of 100 ms the warning is still up. It closes on the next cycle, once five
    // seconds have fully passed.
    for (int i = 0; i < 50; ++i)
        Cycle();
    EXPECT_TRUE(warning.Visible());
    Cycle();
    EXPECT_FALSE(warning.Visible());
}

TEST_F(StatusTest, ReceiverEventsAreLoggedOnceEachWithTheirTimeSinceIdentification) {
    // Event times are measured from this start stamp. Cycle(0) runs the idle pass without moving
    // the clock, so the events are stamped 250 and 350 ms. reReceived is set twice but logged
    // once, and each pass clears the served bits.
    form->ReceiverTiming[F::rtStart] = clock.Milliseconds();
    globals->CycleState = F::csStarting;
    clock.Advance(250);
    form->ReceiverEvents |= F::reReceived | F::reGPSMessage;
    Cycle(0);
    clock.Advance(100);
    form->ReceiverEvents |= F::reReceived | F::reValidPosition;
    Cycle(0);
    EXPECT_EQ(form->ReceiverEvents, 0);
    const std::vector<std::string> expected = {
        "Receiver received something at: 250 milliseconds",
        "Receiver received a  GPS type message at: 250 milliseconds",
        "Receiver first Receives at: 250 milliseconds",
        "Receiver received a valid GPS position at: 350 milliseconds",
    };
    EXPECT_EQ(ErrorLogLines(), expected);
}

TEST_F(StatusTest, AFailingExtrapolationMakesTheNextRunningCycleReportTheClosedJob) {
    // An exception from the extrapolation thread only marks a job error; it is reported later by
    // an idle pass in a running state.
    form->fExtrapThreadException(nullptr, Exception("bad heading"));
    EXPECT_TRUE(form->JobErrorPending);
    globals->CycleState = F::csStarting;
    Cycle();
    EXPECT_TRUE(form->JobErrorPending) << "only states 2 and 3 serve it";
    globals->CycleState = F::csRunning;
    // The idle pass blocks on a timed wait on the test clock. This thread waits until that wait
    // has started and then moves the clock 2000 ms so the wait can end. It is joined before the
    // checks.
    std::thread mover([this] {
        clock.WaitForTimedWaiters(1);
        clock.Advance(2000);
    });
    Cycle();
    mover.join();
    EXPECT_FALSE(form->JobErrorPending);
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.back(), "There was a serious program error, so the job was closed. \r\n"
                            "You can now try re-opening the job.");
}

} // namespace
