/*
 * Drives a light bar through flight lines, one press at a time. It keeps the current line, tells
 * LineBar about each new target swath and arms a line-change window on the GPS clock. In stepping
 * mode, presses move one line up or down. In leapfrog and converging modes, BuildPattern fills
 * PatternQueue from CursorLine and PatternEnd, QueueStep flies the queue front first, and
 * BackStack records the lines flown so PreviousLineStep can go back. Pad buttons arrive through
 * HandlePadButton, and a press that finds no change pending only arms one, so the next press
 * moves.
 */
#include "display/TPatternNavBar.h"

#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"

#include <cstdlib>

namespace {

// v moved one step towards 0.
int32_t TowardsZero(int32_t v) {
    return v > 0 ? v - 1 : (v < 0 ? v + 1 : 0);
}

} // namespace

TPatternNavBar::TPatternNavBar(TComponent* owner) : TLightBar(owner) {}

// Leaves the queues, CurrentLine and RestartMode as they are.
void TPatternNavBar::ClearSequence() {
    Sequencing = false;
    SequenceMode = smIdle;
    PatternStart = PatternEnd = 0;
    PatternState = 0;
    LineChanged = false;
    AutoFlag1 = AutoFlag2 = false;
}

void TPatternNavBar::ResetSequence(uint8_t mode) {
    ClearSequence();
    // With PatternModeFlag set, the given mode only becomes the restart mode.
    if (PatternModeFlag) {
        SequenceMode = smStepping;
        PatternState = 0;
        AutoFlag1 = AutoFlag2 = true;
    } else {
        SequenceMode = mode;
        AutoFlag1 = AutoFlag2 = false;
    }
    RestartMode = mode;
}

void TPatternNavBar::ArmLineChange(bool on) {
    // In idle there is no change to arm. Repeated arming returns early, so the window is not
    // restarted; without a GPS clock the old window stays.
    const bool pending = on && SequenceMode != smIdle;
    if (pending == LineChangePending)
        return;
    LineChangePending = pending;
    if (pending && Globals().GPSClock != nullptr)
        LineChangeWindow = Globals().GPSClock->MakeTimeWindow(LineChangeMs);
}

void TPatternNavBar::SetCurrentLine(int32_t line) {
    // Only a new line records where it came from: going from 3 to 5 sets PreviousLine to 3 and
    // Ascending to true. The same line only rearms.
    if (line != CurrentLine) {
        LineChanged = true;
        PreviousLine = CurrentLine;
        CurrentLine = line;
        Ascending = PreviousLine < line;
        LineBar->SetTargetSwath(line);
    }
    ArmLineChange(true);
}

void TPatternNavBar::StartStepping() {
    SequenceMode = smStepping;
    Sequencing = true;
    SetCurrentLine(OriginSwath);
    LastQueuedLine = CurrentLine;
}

void TPatternNavBar::QueueStep() {
    // An empty queue ends the pattern.
    if (PatternQueue.empty()) {
        Sequencing = false;
        PatternState = 0;
        return;
    }
    Sequencing = true;
    LastQueuedLine = PatternQueue.front();
    PatternQueue.pop_front();
    SetCurrentLine(LastQueuedLine);
    // The line flown goes on top of BackStack, which PreviousLineStep pops.
    BackStack.push_back(LastQueuedLine);
}

void TPatternNavBar::NextLine() {
    ArmLineChange(true);
    switch (SequenceMode) {
    case smIdle:
        StartStepping();
        break;
    case smStepping:
        Sequencing = true;
        SetCurrentLine(CurrentLine + 1);
        LastQueuedLine = CurrentLine;
        break;
    case smLeapfrog:
        // A cursor line picked in state 2 becomes the pattern's far end. In state 3, moving the
        // cursor off that end and pressing again builds the pattern from the cursor.
        if (PatternState == 2 && CursorLine != 0) {
            PatternEnd = CursorLine;
            PatternState = 3;
        } else if (PatternState == 3) {
            if (CursorLine != PatternEnd)
                BuildPattern();
        } else {
            QueueStep();
        }
        break;
    case smConverging:
        // State 2 builds from the cursor; any other state steps through the queue.
        if (PatternState == 2)
            BuildPattern();
        else
            QueueStep();
        break;
    default:
        break;
    }
}

// Back along the lines flown: the top of BackStack is the current line.
void TPatternNavBar::PreviousLineStep() {
    ArmLineChange(true);
    switch (SequenceMode) {
    case smIdle:
        StartStepping();
        return;
    case smStepping:
        SetCurrentLine(CurrentLine - 1);
        LastQueuedLine = CurrentLine;
        return;
    default:
        break;
    }
    // Example: BackStack 0, 8, 3, 7 with 7 current: 7 goes back to the queue front, 3 becomes
    // current and the stack is 0, 8, 3. The bottom element is always pushed back, so going back
    // stops at it.
    Sequencing = true;
    if (BackStack.empty()) {
        Sequencing = false;
        return;
    }
    BackStack.pop_back();
    if (!BackStack.empty()) {
        PatternQueue.push_front(LastQueuedLine);
        LastQueuedLine = BackStack.back();
        BackStack.pop_back();
        SetCurrentLine(LastQueuedLine);
    }
    BackStack.push_back(LastQueuedLine);
}

void TPatternNavBar::GoToLine(int32_t line) {
    switch (SequenceMode) {
    case smIdle:
        SequenceMode = smStepping;
        Sequencing = true;
        // Setting the unchanged line first only arms the line change, now that the mode is
        // stepping.
        SetCurrentLine(CurrentLine);
        SetCurrentLine(line);
        break;
    case smStepping:
        Sequencing = true;
        SetCurrentLine(line);
        break;
    case smLeapfrog:
        // Direct jumps are ignored while the pattern's ends are being chosen.
        if (PatternState != 2 && PatternState != 3)
            SetCurrentLine(line);
        break;
    case smConverging:
        if (PatternState != 2)
            SetCurrentLine(line);
        break;
    default:
        break;
    }
    AutoFlag2 = true;
}

void TPatternNavBar::HandlePadButton(TButtonPositions position) {
    switch (position) {
    case bpML:
    case bpMR:
        // A middle-side press cancels a pending change; with none pending, it stops sequencing.
        if (LineChangePending) {
            ArmLineChange(false);
        } else {
            SequenceMode = smIdle;
            Sequencing = false;
        }
        break;
    case bpUM:
        Step(true);
        break;
    case bpLM:
        Step(false);
        break;
    default:
        break;
    }
}

// One press of the up (forward) or down (back) pad button. While stepping,
// which way a press goes follows the flight direction.
void TPatternNavBar::Step(bool up) {
    const auto move = [this](bool next) {
        if (next)
            NextLine();
        else
            PreviousLineStep();
    };
    // Without a pending change, a press from idle resumes RestartMode without moving, or moves
    // when there is no restart mode; in any other mode the press only arms, so the following press
    // moves.
    if (!LineChangePending) {
        if (SequenceMode == smIdle) {
            Sequencing = true;
            if (RestartMode != smIdle)
                SequenceMode = RestartMode;
            else
                move(up);
        }
        ArmLineChange(true);
    } else if (SequenceMode == smStepping) {
        // Up with FlightDirection true goes to the next line; with false it goes to the previous
        // one.
        move(FlightDirection == up);
    } else {
        move(up);
    }
}

// A new pattern starts from empty lists; once built it is flown through the
// queue, so a further NextLine steps along it instead of building it again.
void TPatternNavBar::BuildPattern() {
    if (SequenceMode != smConverging && SequenceMode != smLeapfrog)
        return;
    PatternQueue.clear();
    BackStack.clear();
    if (SequenceMode == smConverging)
        BuildConverging();
    else
        BuildLeapfrog();
}

// From line n the lines close in on the middle from both sides: for n = 5
// the queue is 1, 4, 2, 3.
void TPatternNavBar::BuildConverging() {
    const int32_t n = CursorLine;
    PatternEnd = n;
    // Likewise, n = -4 gives -1, -3, -2; n = 0 gives an empty queue, and QueueStep ends sequencing
    // at once.
    int32_t d = TowardsZero(-n);
    int32_t c = n;
    for (int32_t i = 0, times = std::abs(d); i < times; ++i) {
        c += d;
        PatternQueue.push_back(c);
        d = TowardsZero(-d);
    }
    // Going back from the first line leads to the pattern's end, and then to 0.
    BackStack = {0, PatternEnd};
    PatternState = 0;
    QueueStep();
}

// Two series of lines, one going on from each end of the pattern, flown in
// turns; when one runs out the rest of the other follows.
void TPatternNavBar::BuildLeapfrog() {
    const int32_t s = CursorLine;
    const int32_t e = PatternEnd;
    PatternStart = s;
    BackStack = {0, e, s};
    PatternState = 0;
    const bool nextToStart =
        (s == 1 && (e == 2 || e == -1)) || (s == -1 && (e == -2 || e == 1)) ||
        (s != 1 && s != -1 && ((e >= 0 && e == s + 1) || (e < 0 && s == e + 1)));
    if (nextToStart) {
        Sequencing = false;
        return;
    }
    auto pair = [this](int32_t a, int32_t b) {
        PatternQueue.push_back(a);
        PatternQueue.push_back(b);
    };
    int32_t k = 1;
    if (s == 1) {
        for (; (e > 0) ? 1 + k < e : e + k < 0; ++k)
            pair(e + k, 1 + k);
    } else if (s == -1) {
        for (; (e < 0) ? -1 - k > e : e - k > 0; ++k)
            pair(e - k, -1 - k);
    } else if (e >= 0) {
        // s = 3, e = 8: pairs (7, 2) and (6, 1), then 5 and 4 from the end series, and nothing is
        // left of the start series below 1, giving 7, 2, 6, 1, 5, 4.
        for (; s - k > 0 && s < e - k; ++k)
            pair(e - k, s - k);
        for (int32_t a = e - k; a > s; --a)
            PatternQueue.push_back(a);
        for (int32_t b = s - k; b > 0; --b)
            PatternQueue.push_back(b);
    } else {
        // The mirror image for negative lines: s = -3, e = -8 queues -7, -2, -6, -1, -5, -4.
        for (; e + k < s && s + k < 0; ++k)
            pair(e + k, s + k);
        for (int32_t a = e + k; a < s; ++a)
            PatternQueue.push_back(a);
        for (int32_t b = s + k; b < 0; ++b)
            PatternQueue.push_back(b);
    }
    // Flies the first queued line; BackStack already holds 0, the end and the start underneath it.
    QueueStep();
}
