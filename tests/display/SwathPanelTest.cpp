/*
 * Tests the coverage grid and TSwathPanel. Pixels map to 64-pixel frames, and swaths map to a
 * frame column, byte column and bit mask. A swath's bits, the Covered and Empty frame flags and
 * absent frames become spray points, states, percentages and line-bar marks. Further tests cover
 * the nearest assigned line, cursor nudging, selection, delayed showing and recentring. The
 * fixture gives the panel one view of 8-pixel cells at one metre per pixel and installs a GPS
 * clock in the globals while it lives.
 */
#include "core/TGPSClock.h"
#include "display/TPatternNavBar.h"
#include "display/TSwathPanel.h"
#include "platform/gui/TForm.h"
#include "tests/core/CoreFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Sets the bits of rows `from` to `to` (counted from the frame's bottom) in
// one bit column.
void SetRows(TCoverageFrame& frame, const TSwathLocation& at, int from, int to) {
    // Frames hold 64 rows of 8 bytes, top row first, so row k from the bottom is byte row 63 - k.
    // OR-ing the mask leaves other swaths' bits intact.
    for (int k = from; k <= to; ++k)
        frame.Bits[(63 - k) * 8 + at.ByteColumn] |= at.Mask;
}

TCoverageFrame Frame(int16_t column, int16_t row) {
    TCoverageFrame f;
    f.Column = column;
    f.Row = row;
    return f;
}

using Points = std::vector<std::pair<int32_t, bool>>;

Points PointsOf(const TSprayPoints& sp) {
    Points out;
    for (const TSprayPoint& p : sp.Points)
        out.emplace_back(p.Position, p.On);
    return out;
}

struct SwathPanelTest : CoreTest {
    TGPSClock gps;
    TForm form{nullptr};
    TSwathPanel* panel = nullptr;
    // Swath 3 lies in bit column 24 of frame column 0 (8-pixel cells).
    TSwathLocation swath3;

    SwathPanelTest() {
        // Reset to null in the destructor, so no later test sees this fixture's clock.
        globals->GPSClock = &gps;
        form.SetBounds(0, 0, 320, 240);
        panel = TComponent::CreateOwned<TSwathPanel>(&form);
        panel->SetParent(&form);
        panel->SetBounds(0, 0, 320, 160);
        TSwathView view;
        view.Grid.CellSize = 8;
        view.Grid.MetersPerPixel = 1;
        panel->Views.push_back(view);
        // Three cells of 8 pixels give pixel 24: byte column 3, mask 0x80.
        swath3 = panel->GetFrameIndexAndMaskOfSwath(3);
    }
    ~SwathPanelTest() override { globals->GPSClock = nullptr; }

    TCoverageFrames& Frames() { return panel->Views[0].Frames; }

    // Swath 3: sprayed 10..20 in row 0, all of row 1, row 2 missing, row 3
    // empty, 256..266 in row 4 and the top 4 pixels of row 5, the last frame
    // of its column.
    void FillSwath3() {
        TCoverageFrame row0 = Frame(0, 0), row1 = Frame(0, 1), row3 = Frame(0, 3);
        TCoverageFrame row4 = Frame(0, 4), row5 = Frame(0, 5), other = Frame(1, 0);
        SetRows(row0, swath3, 10, 19);
        row1.Covered = true;
        row3.Empty = true;
        SetRows(row4, swath3, 0, 9);
        SetRows(row5, swath3, 60, 63);
        other.Covered = true;
        for (const auto& f : {row5, other, row3, row0, row4, row1})
            Frames().Put(f);
    }
};

} // namespace

// The frame column is x / 64 rounded down, and the frame row is (y - 1) / 64 rounded down. So y =
// 0 gives row -1, y = 1 and y = 64 give row 0, and y = 65 gives row 1. A column past 32000 frames
// yields 0.
TEST(CoverageFrames, PixelsFramesAndSwathBits) {
    struct Case {
        int32_t X, Y;
        TPixelPair Frame;
    } cases[] = {
        {0, 0, {0, -1}},  {63, 1, {0, 0}},    {64, 64, {1, 0}},
        {64, 65, {1, 1}}, {-1, -1, {-1, -1}}, {2048100, 5, {0, 0}}, // beyond 32000 frames
    };
    for (const Case& c : cases) {
        const TPixelPair f = TCoverageFrames::FrameIndexOfPixel(c.X, c.Y);
        EXPECT_EQ(f.X, c.Frame.X) << c.X << "," << c.Y;
        EXPECT_EQ(f.Y, c.Frame.Y) << c.X << "," << c.Y;
    }
    // Returns the frame's left x and its top edge, (row + 1) * 64. Row 3 gives 256, which maps
    // back to row 3.
    const TPixelPair p = TCoverageFrames::PixelOfFrame(2, 3);
    EXPECT_EQ(p.X, 128);
    EXPECT_EQ(p.Y, 256);

    TPixelScale grid;
    grid.CellSize = 5;
    // Pixel 70 is offset 6 in frame column 1: byte 0, bit 6 from the high bit, mask 0x02. Pixel -5
    // is offset 59 of column -1: byte 7, bit 3, mask 0x10.
    const TSwathLocation a = TCoverageFrames::LocateSwath(grid, 14); // pixel 70
    EXPECT_EQ(a.FrameColumn, 1);
    EXPECT_EQ(a.ByteColumn, 0);
    EXPECT_EQ(a.Mask, 0x02);
    const TSwathLocation b = TCoverageFrames::LocateSwath(grid, -1); // pixel -5
    EXPECT_EQ(b.FrameColumn, -1);
    EXPECT_EQ(b.ByteColumn, 7);
    EXPECT_EQ(b.Mask, 0x10);
}

TEST_F(SwathPanelTest, TransitionsComeFromBitsFlagsGapsAndTheColumnEnd) {
    FillSwath3();
    // Positions run up the column as row * 64 + pixel. Row 1 is covered from 64, spraying stops at
    // 128 where no row-2 frame exists, and row 5 closes at 384 as the last frame.
    panel->GetInfoForSwathToBeRead(3);
    EXPECT_EQ(PointsOf(panel->SprayPoints), (Points{{10, true},
                                                    {20, false},
                                                    {64, true},
                                                    {128, false}, // the gap below row 3
                                                    {256, true},
                                                    {266, false},
                                                    {380, true},
                                                    {384, false}})); // end of the column

    // Gaps shorter than the minimum close; short stretches do not count.
    panel->SprayPoints.MinOnGap = 50;
    panel->SprayPoints.MinStretch = 5;
    panel->GetInfoForSwathToBeRead(3);
    EXPECT_EQ(
        PointsOf(panel->SprayPoints),
        (Points{{10, true}, {128, false}, {256, true}, {266, false}, {380, true}, {384, false}}));
    EXPECT_EQ(panel->SprayPoints.SprayedTotal, 118 + 10);
    EXPECT_EQ(panel->SprayPoints.UnsprayedTotal, 128 + 114);

    // A swath without frames has no changes.
    panel->GetInfoForSwathToBeRead(20);
    EXPECT_TRUE(panel->SprayPoints.Points.empty());
}

// Percent is a swath's sprayed pixels against the largest count seen so far, so swath 3 falls from
// 100 to 88 * 100 / 96 = 91 once swath 4 is seen. A swath without coverage gets state 0 and leaves
// KnownSwaths.
TEST_F(SwathPanelTest, SwathStatesAndPercentagesAgainstTheLargestSeen) {
    FillSwath3();
    // Swath 4 shares the frames: sprayed 0..32 in row 0 and all of the covered row 1.
    TCoverageFrame row0 = Frames().Frames()[0];
    // Swath 4 is pixel 32 in the same frames. Only row 0 gains bits; the covered row 1 already
    // counts for it.
    SetRows(row0, panel->GetFrameIndexAndMaskOfSwath(4), 0, 31);
    Frames().Put(row0);
    panel->KnownSwaths = {3, 4, 20};

    const TSwathState s3 = panel->GiveSwathState(3);
    EXPECT_EQ(s3.State, 1);
    EXPECT_EQ(s3.Percent, 100); // 10 + 64 + 10 + 4 = 88 sprayed, the most so far
    EXPECT_EQ(panel->GiveSwathState(4).Percent, 100); // 32 + 64 = 96, the new most
    EXPECT_EQ(panel->GiveSwathState(3).Percent, 88 * 100 / 96);
    EXPECT_EQ(panel->GiveSwathState(20).State, 0); // no coverage: no longer known
    EXPECT_EQ(panel->KnownSwaths, (std::vector<int32_t>{3, 4}));
}

// Here cleared bits count as missing. Swath 4 lacks 40 pixels, the most so far, giving 0%, and
// swath 3 lacks 20, giving 50%. Nothing missing or no coverage gives state 2, and both known
// swaths, 2 and 20, drop from the list.
TEST_F(SwathPanelTest, LinesThatStartSprayedCountWhatIsMissing) {
    panel->StartsSprayed = true;
    TCoverageFrame row0 = Frame(0, 0), row1 = Frame(0, 1);
    row0.Bits.fill(0xFF);
    row1.Bits.fill(0xFF);
    auto clear = [&](const TSwathLocation& at, int from, int to) {
        for (int k = from; k <= to; ++k)
            row1.Bits[(63 - k) * 8 + at.ByteColumn] &= static_cast<uint8_t>(~at.Mask);
    };
    clear(swath3, 10, 29);                               // 74..94 missing
    clear(panel->GetFrameIndexAndMaskOfSwath(4), 0, 39); // 64..104 missing
    Frames().Put(row0);
    Frames().Put(row1);
    panel->KnownSwaths = {2, 20};

    EXPECT_EQ(panel->GiveSwathState(4).Percent, 0); // the most missing so far
    const TSwathState s3 = panel->GiveSwathState(3);
    EXPECT_EQ(s3.State, 1);
    EXPECT_EQ(s3.Percent, 100 - 20 * 100 / 40);
    EXPECT_EQ(panel->GiveSwathState(2).State, 2);  // nothing missing
    EXPECT_EQ(panel->GiveSwathState(20).State, 2); // no coverage
    EXPECT_TRUE(panel->KnownSwaths.empty());
}

TEST_F(SwathPanelTest, LineStatesFillTheLineBarMarks) {
    FillSwath3();
    TLineMarks marks{{1, true}};
    // Marks are replaced, not appended: the single starting mark gives way to swath 3's 8
    // transitions, and a swath without coverage leaves them empty.
    const TSwathState state = panel->GiveReadLineState(3, marks);
    EXPECT_EQ(state.State, 1);
    ASSERT_EQ(marks.size(), 8u);
    EXPECT_EQ(marks[2].Position, 64);
    EXPECT_TRUE(marks[2].SprayOn);
    EXPECT_EQ(panel->GiveReadLineState(20, marks).State, 0);
    EXPECT_TRUE(marks.empty());

    // Assigned lines: a line's end points, and nothing for other swaths.
    panel->AssignedLines = std::vector<TAssignedLine>{{3, {24, 400.4}, {24, 12.6}}};
    EXPECT_EQ(panel->GiveReadLineState(3, marks).State, 2);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].Position, 13);
    EXPECT_TRUE(marks[0].SprayOn);
    EXPECT_EQ(marks[1].Position, 400);
    EXPECT_FALSE(marks[1].SprayOn);
    EXPECT_EQ(panel->GiveReadLineState(4, marks).State, 0);
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(panel->GiveSwathState(3).State, 2);
}

TEST_F(SwathPanelTest, CoupledLineBarDrawsWhatTheCoverageHolds) {
    FillSwath3();
    auto* bar = TComponent::CreateOwned<TPatternNavBar>(&form);
    // After CoupleTo, the bar's GoToLine takes state and marks from the panel, the same 1 and 8 as
    // GiveReadLineState.
    panel->CoupleTo(*bar);
    TLineBarBitmap& lineBar = *bar->LineBar;
    lineBar.WindowStart = 0;
    lineBar.WindowEnd = 200;
    lineBar.BarOrigin = 100;
    lineBar.ReferenceRow = 110;
    bar->GoToLine(3);
    EXPECT_EQ(lineBar.SwathState, 1);
    EXPECT_EQ(lineBar.Marks.size(), 8u);
    EXPECT_TRUE(lineBar.BarDrawn);
    EXPECT_EQ(bar->SwathStateProc(3).State, 1);
}

TEST_F(SwathPanelTest, NearestAssignedLineCountsWholeSpacings) {
    // With no assigned lines, NearestLine throws.
    EXPECT_THROW(panel->NearestLine({0, 0}), EMipMapError);
    // Lines 1, 3 and 5 run up the plane at x = 100, 200 and 300.
    auto line = [](int32_t n, double x) { return TAssignedLine{n, {x, 0}, {x, 1000}}; };
    panel->AssignedLines = std::vector<TAssignedLine>{line(1, 100), line(3, 200), line(5, 300)};
    struct Case {
        double X;
        int32_t Line;
        double Fraction, Distance;
    } cases[] = {
        {120, 1, 0.4, -20}, {180, 3, 0.4, 20},
        {160, 3, 0.8, 40},  {420, 7, 0.4, -120}, // beyond the last line
        {20, 0, 0.6, 80},                        // before the first
        {250, 4, 0, -50},                        // on the unassigned line between 3 and 5
    };
    for (const Case& c : cases) {
        const TNearestLine n = panel->NearestLine({c.X, 500});
        EXPECT_EQ(n.Line, c.Line) << c.X;
        EXPECT_NEAR(n.Fraction, c.Fraction, 1e-9) << c.X;
        EXPECT_NEAR(n.Distance, c.Distance, 1e-9) << c.X;
    }
    // A line whose two ends coincide yields 0.00001.
    EXPECT_DOUBLE_EQ(TSwathPanel::SignedDistance({1, {5, 5}, {5, 5}}, {0, 0}), 0.00001);
}

// The second view has half the metres per pixel, and its cursor moves twice as far: Y is 20
// against 10, and X doubles after all the steps.
TEST_F(SwathPanelTest, CursorStepsGrowWhileHeldAndEveryViewFollows) {
    TSwathView fine;
    fine.Grid.CellSize = 4;
    fine.Grid.MetersPerPixel = 0.5;
    panel->Views.push_back(fine);
    panel->NudgeCursor(bpUM); // not in cursor mode
    EXPECT_EQ(panel->Views[0].Cursor.Y, 0);

    panel->CursorMode = true;
    panel->NudgeCursor(bpUM); // a tenth of 160 pixels
    EXPECT_EQ(panel->Views[0].Cursor.Y, 10);
    EXPECT_EQ(panel->Views[1].Cursor.Y, 20);
    panel->NudgeCursor(bpMR); // one cell
    EXPECT_EQ(panel->Views[0].Cursor.X, 8);
    panel->SetKeyHeld(true);
    std::vector<int> counts;
    // While the key is held, each nudge in one direction raises StepCount from 2 up to 25. After
    // the first one-cell step, 7 + 16 + 32 + 16 = 71 cells of 8 give X = 576.
    for (int i = 0; i < 25; ++i) {
        panel->NudgeCursor(bpMR);
        counts.push_back(panel->StepCount);
    }
    EXPECT_EQ(counts.front(), 2);
    EXPECT_EQ(counts.back(), 25);
    // Counts 2-8 step one cell, 9-16 two, 17-24 four, 25 eight (twice).
    EXPECT_EQ(panel->Views[0].Cursor.X, 8 + 8 * (7 + 16 + 32 + 16));
    EXPECT_EQ(panel->Views[1].Cursor.X, 2 * panel->Views[0].Cursor.X);
    panel->NudgeCursor(bpMM);
    EXPECT_EQ(panel->StepCount, 1);
    panel->NudgeCursor(bpLM); // another direction starts at one step
    EXPECT_EQ(panel->Views[0].Cursor.Y, 0);
}

// SelectItem clamps 5 to the last view, 2. Each SelectionMode keeps its own selection, so mode 1
// starts at 0 and returning to mode 0 gives 2 again.
TEST_F(SwathPanelTest, SelectionIsKeptPerModeAndLimitedToTheViews) {
    panel->Views.resize(3);
    panel->SelectItem(5);
    EXPECT_EQ(panel->CurrentView, 2);
    EXPECT_EQ(panel->GetSelection(), 2);
    panel->SelectionMode = 1;
    EXPECT_EQ(panel->GetSelection(), 0);
    panel->SelectItem(1);
    EXPECT_EQ(panel->CurrentView, 1);
    panel->SelectionMode = 0;
    EXPECT_EQ(panel->GetSelection(), 2);
}

// In display mode 3, a show waits ShowDelayMs: a repeat at 400 ms still hides the panel, and past
// 500 ms the next redraw shows it.
TEST_F(SwathPanelTest, DelayedShowWaitsForItsWindow) {
    form.Show();
    panel->SetVisible(false);
    panel->DisplayMode = 3;
    panel->ShowDelayMs = 500;
    panel->SetShown(true);
    EXPECT_TRUE(panel->ShowPending);
    EXPECT_FALSE(panel->Visible());
    clock.Advance(400);
    panel->SetShown(true);
    EXPECT_FALSE(panel->Visible());
    clock.Advance(200);
    panel->RedrawSwaths(); // the redraw completes the pending show
    EXPECT_TRUE(panel->Visible());
    EXPECT_FALSE(panel->ShowPending);

    panel->SetShown(false);
    EXPECT_FALSE(panel->Visible());
    panel->SetShown(true);
    panel->SetShown(false); // hiding forgets the request
    EXPECT_FALSE(panel->ShowPending);

    // Mode 0 shows at once; modes 1 and 2 never change the visibility.
    panel->DisplayMode = 0;
    panel->SetShown(true);
    EXPECT_TRUE(panel->Visible());
    panel->DisplayMode = 1;
    panel->SetShown(false);
    EXPECT_TRUE(panel->Visible());
}

// The cursor moves to the view's Centre only when frames exist and the panel is not Frozen.
TEST_F(SwathPanelTest, RedrawRecentresTheCursorOnlyWithData) {
    panel->Views[0].Centre = {40, 80};
    panel->RedrawSwaths();
    EXPECT_EQ(panel->Views[0].Cursor.X, 0); // no frames yet
    FillSwath3();
    panel->Frozen = true;
    panel->RedrawSwaths();
    EXPECT_EQ(panel->Views[0].Cursor.X, 0);
    panel->Frozen = false;
    panel->RedrawSwaths();
    EXPECT_EQ(panel->Views[0].Cursor.X, 40);
    EXPECT_EQ(panel->Views[0].Cursor.Y, 80);
}

// Default bounds give zeros; otherwise the midpoints of each range are taken.
TEST(SwathBounds, CentreOfTheFieldOrZeros) {
    double lati = 9, longi = 9;
    GetBoundsCenter(TSwathFieldBounds{}, lati, longi);
    EXPECT_EQ(lati, 0);
    EXPECT_EQ(longi, 0);
    GetBoundsCenter({49.0, 49.5, -123.0, -122.0}, lati, longi);
    EXPECT_DOUBLE_EQ(lati, 49.25);
    EXPECT_DOUBLE_EQ(longi, -122.5);
}
