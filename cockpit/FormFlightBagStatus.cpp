// Status flags of the cockpit and the enunciation label that shows them.

#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/OperatorText.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/TNavInstruments.h"
#include "platform/gui/TLabel.h"
#include "platform/rtl/Format.h"

namespace {

// One row of the priority table: Bit is the StatusFlags bit it stands for; Text is translated
// before Suffix is appended untranslated; WithDistance asks for the caller's distance string to
// follow the suffix.
struct TEnunciation {
    uint16_t Bit;
    const char* Text;
    const char* Suffix;
    bool WithDistance;
};

// In the order in which they win the label.
const TEnunciation Enunciations[] = {
    {TFormFlight_Bag::sfNotSending, "GPS RECEIVER NOT SENDING", "!", false},
    {TFormFlight_Bag::sfResettingReceiver, "Resetting Receiver", "!", false},
    {TFormFlight_Bag::sfWaitingForDate, "Waiting for GPS Date Info", "!", false},
    {TFormFlight_Bag::sfNoPosition, "No Position", "!", false},
    {TFormFlight_Bag::sfMarkingBaselineAgain, "MARKING BASELINE AGAIN", ":", false},
    {TFormFlight_Bag::sfMarkingBaseline, "MARKING BASELINE", ": ", true},
    {TFormFlight_Bag::sfSprayingBaseline, "SPRAYING BASELINE", ": ", true},
    {TFormFlight_Bag::sfMarkingLastBaselinePt, "MARKING LAST BASELINE PT", ": ", true},
};

// Scans the table in order and returns the first row whose bit is set, so with sfNoPosition and
// sfMarkingBaseline both set, the label reads "No Position"; returns null when none of the eight
// bits is set.
const TEnunciation* DecidingEnunciation(uint16_t flags) {
    for (const TEnunciation& e : Enunciations)
        if ((flags & e.Bit) != 0)
            return &e;
    return nullptr;
}

// Once the no-fix window has been over for longer than this, the receiver link is restarted;
// kStatusNoFixDeadlineMs is the length of the fresh window opened right after that restart.
constexpr int64_t RestartAfterSilenceMs = 8000;
constexpr int64_t kStatusNoFixDeadlineMs = 1500;

} // namespace

// Stores the mode and rewrites only the four baseline bits: modes 0 and 4 clear all four, 1 to 3
// set their own bit, and any other value stores the mode but leaves StatusFlags as it was.
void TFormFlight_Bag::SetBaselineMode(uint8_t mode) {
    constexpr uint16_t all =
        sfMarkingBaseline | sfMarkingBaselineAgain | sfSprayingBaseline | sfMarkingLastBaselinePt;
    BaselineMode = mode;
    switch (mode) {
    case 0:
    case 4:
        StatusFlags &= static_cast<uint16_t>(~all);
        break;
    case 1:
        // Mode 1 leaves sfMarkingBaselineAgain and sfMarkingLastBaselinePt as they were; since
        // both rank above sfMarkingBaseline in the table, either one still wins the label if set.
        StatusFlags =
            static_cast<uint16_t>((StatusFlags & ~sfSprayingBaseline) | sfMarkingBaseline);
        break;
    case 2:
        StatusFlags = static_cast<uint16_t>(
            (StatusFlags & ~(sfMarkingBaseline | sfMarkingBaselineAgain)) | sfSprayingBaseline);
        break;
    case 3:
        StatusFlags = static_cast<uint16_t>(
            (StatusFlags & ~(sfMarkingBaseline | sfMarkingBaselineAgain | sfSprayingBaseline)) |
            sfMarkingLastBaselinePt);
        break;
    default:
        break;
    }
}

// Returns an empty string when no enunciation bit is set; with sfMarkingBaseline and distance "120
// m" it gives the translated "MARKING BASELINE" followed by ": 120 m".
std::string TFormFlight_Bag::EnunciationText(uint16_t flags, const std::string& distance) {
    const TEnunciation* e = DecidingEnunciation(flags);
    if (e == nullptr)
        return {};
    std::string text = Translate(0, e->Text) + e->Suffix;
    if (e->WithDistance)
        text += distance;
    return text;
}

// Recomputes sfNotSending from the clock, then touches the labels only when the flags differ from
// the ones last shown, so the log line, restart and message below happen once per change, not on
// every call.
void TFormFlight_Bag::UpdateStatusDisplay() {
    TSkyrowGlobals& g = Globals();
    TGPSClock* clock = g.GPSClock;
    // The bit is set only while the cycle runs, a clock exists and the NoFixDeadline window has
    // run out; without a clock it is always cleared.
    if (g.CycleState == csRunning && clock != nullptr && !clock->IsInWindow(NoFixDeadline))
        StatusFlags |= sfNotSending;
    else
        StatusFlags &= static_cast<uint16_t>(~sfNotSending);

    if (StatusFlags == ShownStatusFlags)
        return;
    // XOR keeps the bits that flipped since the last shown state; the checks below use it to act
    // on transitions only.
    const uint16_t changed = StatusFlags ^ ShownStatusFlags;
    // Logs only when sfWaitingForDate goes from set to clear, giving the time since
    // ReceiverTiming[rtStart].
    if ((changed & sfWaitingForDate) != 0 && (StatusFlags & sfWaitingForDate) == 0 &&
        clock != nullptr)
        DebugMessage(Format("%s: Got a valid GPS time at: %d milliseconds",
                            FormatDateTime("yy/mm/dd hh:nn:ss ", clock->GetGPSNow()),
                            clock->GetRawMilliseconds() - ReceiverTiming[rtStart]));
    // The stopped label and the instruments are told only when sfNotSending itself flips, not on
    // every other change.
    if ((changed & sfNotSending) != 0) {
        LabelExtrapStopped->SetVisible((StatusFlags & sfNotSending) != 0);
        if (Instruments != nullptr)
            Instruments->SetReceiverNotSending((StatusFlags & sfNotSending) != 0);
    }
    // These two labels are set from the current bits on every change of any flag.
    LabelExtrapStalled->SetVisible((StatusFlags & sfExtrapolationStale) != 0);
    LabelMinStressOn->SetVisible((StatusFlags & sfFixIntakeError) != 0);
    // The baseline texts end with the instrument manager's distance figure once
    // the instruments exist.
    LabelEnunciation->SetCaption(EnunciationText(StatusFlags, std::string()));
    // The same first-matching row as the caption, so the actions below follow whatever the label
    // shows.
    const TEnunciation* deciding = DecidingEnunciation(StatusFlags);
    // Example: the window ended at 10000 ms and the clock reads 18500 ms; 8500 > 8000 restarts the
    // link and opens a new 1500 ms window. If a higher row wins the label, no restart happens.
    if (deciding != nullptr && deciding->Bit == sfNotSending && clock != nullptr &&
        clock->GetMilliseconds() - NoFixDeadline.End > RestartAfterSilenceMs) {
        RestartReceiverLink();
        clock->MakeTimeWindow(kStatusNoFixDeadlineMs, NoFixDeadline);
    }
    // The message is raised each time the flags change while Resetting Receiver wins, and the
    // warning form is kept open for 5000 ms.
    if (deciding != nullptr && deciding->Bit == sfResettingReceiver) {
        ShowMessageFmt("%s", Translate(0, "Resetting Receiver") + ". \r\n" +
                                 Translate(0, "It may take as long as 20 minutes for the "
                                              "receiver to be fully operational") +
                                 ".");
        if (TFormWarning* warning = g.WarningForm)
            warning->StayOpenFor(5000);
    }
    // Stored last, so the next call compares against what the label now shows.
    ShownStatusFlags = StatusFlags;
}
