#pragma once

#include "core/TTimeWindow.h"
#include "display/PadPositions.h"
#include "display/TLightBar.h"

#include <cstdint>
#include <deque>
#include <vector>

// Sequencing modes of the line bar.
enum : uint8_t {
    smIdle = 0,
    smStepping = 1,   // line by line
    smLeapfrog = 2,   // a leapfrog pattern between two lines
    smConverging = 3, // a pattern converging on the middle line
};

// The line bar instrument (kind 1, panel 5): the light bar with line
// sequencing. It says which line to fly next, steps through lines with the
// pad, and flies two patterns held as a queue of lines with a stack of the
// lines flown, so that the pilot can step back. A line change is armed for
// three seconds after each step (on the GPS clock). Main thread only.
class TPatternNavBar : public TLightBar {
public:
    static constexpr int64_t LineChangeMs = 3000;

    explicit TPatternNavBar(TComponent* owner);

    uint8_t SequenceMode = smIdle;
    uint8_t RestartMode = smIdle;
    bool Sequencing = false;
    bool LineChangePending = false;
    TTimeWindow LineChangeWindow;
    int32_t PreviousLine = 0;
    bool LineChanged = false;
    bool Ascending = false;
    int32_t LastQueuedLine = 0;
    std::deque<int32_t> PatternQueue;
    std::vector<int32_t> BackStack; // top at the back
    // 0 none; 2 waiting for the pattern's end (leapfrog) or its line
    // (converging); 3 waiting for the leapfrog's start.
    uint8_t PatternState = 0;
    int32_t PatternStart = 0;
    int32_t PatternEnd = 0;
    // The line under the swath panel's cursor.
    int32_t CursorLine = 0;
    bool PatternModeFlag = false;
    bool AutoFlag1 = false;
    bool AutoFlag2 = false;

    void ClearSequence();
    void ResetSequence(uint8_t mode);
    void ArmLineChange(bool on);
    void SetCurrentLine(int32_t line);
    void NextLine();
    void PreviousLineStep();
    void GoToLine(int32_t line);
    // Left and right, up and down of the pad; other positions do nothing.
    void HandlePadButton(TButtonPositions position);
    // Queues the pattern of the current mode from CursorLine and flies its
    // first line.
    void BuildPattern();

private:
    void StartStepping();
    void QueueStep();
    void BuildConverging();
    void BuildLeapfrog();
    void Step(bool up);
};
