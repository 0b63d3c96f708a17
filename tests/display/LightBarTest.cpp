/*
 * Drives a TPatternNavBar on a 320 x 130 bar through its line sequencing and drawing: converging
 * and leapfrog patterns, stepping back, pad-button stepping, mode resets, zoom-driven cell counts,
 * a golden image of its bitmaps and the reload of swath spray states. The helpers build a pattern
 * by setting PatternState to 2 and CursorLine before each NextLine. FlyQueue then records
 * CurrentLine on each NextLine until Sequencing turns false. Each test gets a fresh fixture, but a
 * table loop inside one test reuses the same bar.
 */
#include "DisplayTestUtil.h"
#include "display/TPatternNavBar.h"
#include "platform/gui/TForm.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct LightBarTest : ::testing::Test {
    TForm form{nullptr};
    TPatternNavBar* bar = nullptr;

    void SetUp() override {
        bar = displaytest::MakeOnScreen<TPatternNavBar>(form);
        bar->SetBounds(0, 0, 320, 130);
    }

    // Builds a pattern as the pilot does with the swath panel's cursor and
    // returns the lines flown by NextLine until sequencing stops.
    std::vector<int32_t> FlyLeapfrog(int32_t start, int32_t end) {
        // Resetting first lets one bar fly every case of the leapfrog table in turn.
        bar->ResetSequence(smLeapfrog);
        bar->PatternState = 2;
        bar->CursorLine = end;
        // In state 2 this NextLine takes the cursor as the pattern's end and moves to state 3,
        // where the next NextLine takes the start and builds the queue.
        bar->NextLine();
        EXPECT_EQ(bar->PatternState, 3);
        bar->CursorLine = start;
        bar->NextLine();
        return FlyQueue();
    }
    std::vector<int32_t> FlyConverging(int32_t line) {
        bar->ResetSequence(smConverging);
        bar->PatternState = 2;
        bar->CursorLine = line;
        bar->NextLine();
        return FlyQueue();
    }
    std::vector<int32_t> FlyQueue() {
        std::vector<int32_t> lines;
        while (bar->Sequencing && lines.size() < 100) {
            // The line is recorded before NextLine advances, so the list runs from the first built
            // line to the one current when sequencing stops.
            lines.push_back(bar->CurrentLine);
            bar->NextLine();
        }
        return lines;
    }
};

using Lines = std::vector<int32_t>;

} // namespace

TEST_F(LightBarTest, ConvergingPatternsCloseInOnTheMiddleLine) {
    EXPECT_EQ(FlyConverging(5), (Lines{1, 4, 2, 3}));
    EXPECT_EQ(FlyConverging(-5), (Lines{-1, -4, -2, -3}));
    EXPECT_EQ(FlyConverging(2), (Lines{1}));
    EXPECT_EQ(FlyConverging(1), Lines{});
    EXPECT_EQ(bar->PatternState, 0);
}

TEST_F(LightBarTest, LeapfrogPatternsAlternateBetweenTwoSeries) {
    struct Case {
        int32_t Start, End;
        Lines Flown;
    } cases[] = {
        {1, 5, {6, 2, 7, 3, 8, 4}},
        {1, -3, {-2, 2, -1, 3}},
        {-1, -5, {-6, -2, -7, -3, -8, -4}},
        {-1, 3, {2, -2, 1, -3}},
        {3, 8, {7, 2, 6, 1, 5, 4}},
        {6, 8, {7, 5, 4, 3, 2, 1}},
        {-3, -8, {-7, -2, -6, -1, -5, -4}},
        // An end next to the start leaves nothing to fly.
        {1, 2, {}},
        {1, -1, {}},
        {-1, -2, {}},
        {-1, 1, {}},
        {4, 5, {}},
        {-4, -5, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlyLeapfrog(c.Start, c.End), c.Flown) << c.Start << " to " << c.End;
        EXPECT_EQ(bar->PatternStart, c.Start);
        EXPECT_EQ(bar->PatternEnd, c.End);
    }
}

TEST_F(LightBarTest, SteppingBackWalksTheLinesFlownAndRequeuesThem) {
    FlyConverging(5); // leaves line 3 current with the queue empty
    // The first flight ended in state 0, so state 2 must be set again to rebuild.
    bar->PatternState = 2;
    bar->CursorLine = 5;
    bar->NextLine(); // builds again: 1 is current, 4, 2, 3 queued
    ASSERT_EQ(bar->CurrentLine, 1);
    Lines seen;
    auto next = [&] {
        bar->NextLine();
        seen.push_back(bar->CurrentLine);
    };
    auto back = [&] {
        bar->PreviousLineStep();
        seen.push_back(bar->CurrentLine);
    };
    next();
    back();
    back(); // the pattern's end line
    back(); // the sentinel line 0
    back(); // nothing further back
    next();
    next();
    next();
    EXPECT_EQ(seen, (Lines{4, 1, 5, 0, 0, 5, 1, 4}));
    EXPECT_TRUE(bar->Sequencing);
}

TEST_F(LightBarTest, PadStepsLineByLineInTheFlightDirection) {
    bar->OriginSwath = 10;
    bar->HandlePadButton(bpUM); // idle without a restart mode: the first line
    EXPECT_EQ(bar->SequenceMode, smStepping);
    EXPECT_EQ(bar->CurrentLine, 10);
    EXPECT_TRUE(bar->LineChangePending);
    bar->HandlePadButton(bpUM);
    EXPECT_EQ(bar->CurrentLine, 11);
    EXPECT_TRUE(bar->Ascending);
    // Down from 11 gives 10, clears Ascending and keeps 11 as PreviousLine.
    bar->HandlePadButton(bpLM);
    EXPECT_EQ(bar->CurrentLine, 10);
    EXPECT_FALSE(bar->Ascending);
    EXPECT_EQ(bar->PreviousLine, 11);
    bar->FlightDirection = false; // flying back: up means the lower line
    bar->HandlePadButton(bpUM);
    EXPECT_EQ(bar->CurrentLine, 9);

    // Left or right first disarms the pending change, then stops sequencing.
    bar->HandlePadButton(bpMR);
    EXPECT_FALSE(bar->LineChangePending);
    EXPECT_EQ(bar->SequenceMode, smStepping);
    bar->HandlePadButton(bpUM); // not pending: only arms
    EXPECT_EQ(bar->CurrentLine, 9);
    EXPECT_TRUE(bar->LineChangePending);
    // The first left press disarms the change armed just above; the second stops sequencing and
    // leaves the bar idle.
    bar->HandlePadButton(bpML);
    bar->HandlePadButton(bpML);
    EXPECT_EQ(bar->SequenceMode, smIdle);
    EXPECT_FALSE(bar->Sequencing);

    // Idle with a restart mode: up resumes that mode.
    bar->RestartMode = smConverging;
    bar->HandlePadButton(bpUM);
    EXPECT_EQ(bar->SequenceMode, smConverging);
    EXPECT_TRUE(bar->Sequencing);
    EXPECT_TRUE(bar->LineChangePending);
}

TEST_F(LightBarTest, GoToLineAndResetFollowTheMode) {
    // GoToLine switches to stepping and sets AutoFlag2; a reset to a pattern mode clears it again.
    bar->GoToLine(7);
    EXPECT_EQ(bar->SequenceMode, smStepping);
    EXPECT_EQ(bar->CurrentLine, 7);
    EXPECT_TRUE(bar->AutoFlag2);
    bar->ResetSequence(smLeapfrog);
    EXPECT_FALSE(bar->AutoFlag2);
    bar->PatternState = 3; // waiting for the start: the cursor does not move the line
    bar->GoToLine(12);
    EXPECT_EQ(bar->CurrentLine, 7);
    bar->PatternState = 0;
    bar->GoToLine(12);
    EXPECT_EQ(bar->CurrentLine, 12);

    // With PatternModeFlag set, a pattern reset leaves the bar stepping, keeps the pattern as
    // RestartMode and sets both auto flags.
    bar->PatternModeFlag = true;
    bar->ResetSequence(smConverging);
    EXPECT_EQ(bar->SequenceMode, smStepping);
    EXPECT_EQ(bar->RestartMode, smConverging);
    EXPECT_TRUE(bar->AutoFlag1 && bar->AutoFlag2);
}

TEST_F(LightBarTest, CellCountFollowsTheZoomOneStepAtATime) {
    // Eight calls from 17 cover the four steps to 21 or to 13; zoom 0 and 0.1 end at 21, both
    // signs of 0.5 end at 14 and zoom 2 at 13.
    struct Case {
        float Zoom;
        uint8_t Target;
    } cases[] = {{0, 21}, {0.1f, 21}, {-0.5f, 14}, {0.5f, 14}, {2, 13}};
    for (const Case& c : cases) {
        bar->CellCount = 17;
        bar->ZoomInput = c.Zoom;
        for (int i = 0; i < 8; ++i)
            bar->AdjustCellCount();
        EXPECT_EQ(bar->CellCount, c.Target) << c.Zoom;
    }
    bar->CellCount = 21;
    bar->ZoomInput = 1;
    // One call moves the count by one: 21 becomes 20 with zoom 1.
    bar->AdjustCellCount();
    EXPECT_EQ(bar->CellCount, 20);
}

TEST_F(LightBarTest, CellAndScaleImages) {
    bar->OriginSwath = 40;
    bar->ZoomInput = 0;
    bar->AdjustCellCount(); // 21 cells of 29 pixels on a 320-pixel bar
    // The bitmap is one cell wider than the 21 shown: 22 x 29 = 638 pixels; HalfCell is 29 / 2
    // rounded down.
    EXPECT_EQ(bar->DisplayBitmap->Width(), 22 * 29);
    EXPECT_EQ(bar->HalfCell, 14);
    EXPECT_EQ(bar->OriginColumn, 26);
    // A black 1-bit sheet holds the display bitmap at the top and the scale bitmap from row 30, so
    // one golden file checks both.
    TBitmap sheet(bar->DisplayBitmap->Width(), 26 + 4 + 104, pf1bit);
    sheet.Canvas()->Brush.Color = clBlack;
    sheet.Canvas()->FillRect(Rect(0, 0, sheet.Width(), sheet.Height()));
    sheet.Canvas()->Draw(0, 0, *bar->DisplayBitmap);
    sheet.Canvas()->Draw(0, 30, *bar->ScaleBitmap);
    EXPECT_EQ(displaytest::CompareWithGolden(sheet, "lightbar_images.png"), 0);
}

TEST_F(LightBarTest, ReloadKeepsTheSwathsWithSpray) {
    bar->Grid.CellSize = 4;
    bar->PixelRange = {40, 82};
    Lines asked;
    bar->SwathStateProc = [&](int32_t swath) {
        asked.push_back(swath);
        // States cycle with swath % 3, so from swath 10 they run 1, 2, 0; swaths 12, 15 and 18
        // have state 0 and get no mark.
        return TSwathState{static_cast<uint8_t>(swath % 3), 0};
    };
    bar->ReloadSwathStates();
    // PixelRange 40 to 82 over CellSize 4 spans cells 10 to 20.5; the callback is asked for swaths
    // 10 to 19.
    EXPECT_EQ(asked, (Lines{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    std::vector<int32_t> marked;
    for (const TSwathMark& m : bar->SwathMarks)
        marked.push_back(m.Swath);
    EXPECT_EQ(marked, (Lines{10, 11, 13, 14, 16, 17, 19}));
    EXPECT_EQ(bar->RangeFirstCell, 10);
    EXPECT_EQ(bar->RangeLastCell, 21); // 20.5 rounds away from zero

    bar->OnlyFullSwaths = true;
    bar->ReloadSwathStates();
    EXPECT_EQ(bar->SwathMarks.size(), 4u); // 10, 13, 16 and 19 are partly sprayed
    asked.clear();
    bar->RangeFlag = true;
    bar->ReloadSwathStates();
    // RangeFlag makes the reload ignore PixelRange and ask 400 swaths starting from -200.
    EXPECT_EQ(asked.size(), 400u);
    EXPECT_EQ(asked.front(), -200);
}
