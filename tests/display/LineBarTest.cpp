/*
 * Checks TLineBarBitmap, which shows the spray marks of a target swath on a 12 x 122 bar and
 * measures the distance to spray changes around the aircraft position. MakeBar fixes the geometry
 * and installs a StateCallback that returns fixed marks and a state for any line. It then calls
 * SetTargetSwath, which fetches them. The tests cover a golden sheet of scenes with their
 * distances, the dropping of a lone mark, the ahead flag of DrawCurrentLinebar, and when and how
 * the callback is called.
 */
#include "DisplayTestUtil.h"
#include "display/TLineBarBitmap.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A 12 x 122 bar: line position p shows at row p + 10 (row 110 - p when
// reversed), the window 0..100 fills rows 10 to 110, and a position unit is
// half a metre.
std::unique_ptr<TLineBarBitmap> MakeBar(const TLineMarks& marks, uint8_t state,
                                        bool startsSprayed = false, bool reversed = false) {
    auto bar = std::make_unique<TLineBarBitmap>(12, 122);
    bar->ReferenceRow = 60;
    bar->BarOrigin = 50;
    bar->CurrentPosition = 50;
    bar->WindowStart = 0;
    bar->WindowEnd = 100;
    bar->Grid.MetersPerPixel = 0.5;
    bar->Grid.CellSize = 4;
    bar->StartsSprayed = startsSprayed;
    bar->Reversed = reversed;
    // The marks and state are captured by value, so the callback stays valid after MakeBar returns
    // and gives the same answer for every line it is asked for.
    bar->StateCallback = [marks, state](int32_t, TLineMarks& out) {
        out = marks;
        return TSwathState{state, 50};
    };
    // SetTargetSwath comes last because it does nothing while no callback is set.
    bar->SetTargetSwath(7);
    return bar;
}

struct Scene {
    const char* Name;
    TLineMarks Marks;
    uint8_t State;
    bool StartsSprayed, Reversed;
    float Ahead, Behind;
    bool MoreAhead;
};

} // namespace

TEST(LineBar, SprayChangesAroundTheWindowAreDrawnAndMeasured) {
    // Worked distances at position 50, half a metre per unit: 'on 10, off 20' reads 15 ahead,
    // matching (50 - 20) x 0.5, and the reversed scene reads 5, matching (60 - 50) x 0.5.
    const std::vector<Scene> scenes = {
        {"on 10, off 20: only 10..20 white",
         {{10, true}, {20, false}},
         1,
         false,
         false,
         15,
         0,
         false},
        {"on -50, off 30: 0..30 white", {{-50, true}, {30, false}}, 1, false, false, 10, 0, false},
        {"a single mark: black", {{10, true}}, 1, false, false, 0, 0, true},
        {"sprayed from the start: full", {}, 2, true, false, 0, 0, true},
        {"reversed: 60..80 and 90..",
         {{60, true}, {80, false}, {90, true}},
         1,
         false,
         true,
         5,
         0,
         false},
        {"every mark before the window", {{-30, true}, {-10, false}}, 1, false, false, 30, 0, true},
        {"every mark after the window", {{120, true}, {150, false}}, 1, false, false, 0, 35, true},
        {"none inside, spraying across", {{-20, true}, {150, false}}, 1, false, false, 35, 0, true},
    };
    // Each scene takes a 16-pixel column: the 12-pixel bar and 4 black columns.
    const int pitch = 16;
    TBitmap sheet(pitch * static_cast<int>(scenes.size()), 122, pf1bit);
    sheet.Canvas()->Brush.Color = clBlack;
    sheet.Canvas()->FillRect(Rect(0, 0, sheet.Width(), sheet.Height()));
    int x = 0;
    for (const Scene& s : scenes) {
        auto bar = MakeBar(s.Marks, s.State, s.StartsSprayed, s.Reversed);
        EXPECT_FLOAT_EQ(bar->DistanceAhead, s.Ahead) << s.Name;
        EXPECT_FLOAT_EQ(bar->DistanceBehind, s.Behind) << s.Name;
        EXPECT_EQ(bar->MoreAhead, s.MoreAhead) << s.Name;
        sheet.Canvas()->Draw(x, 0, *bar);
        x += pitch;
    }
    EXPECT_EQ(displaytest::CompareWithGolden(sheet, "linebar_scenes.png"), 0);
}

TEST(LineBar, SingleMarkIsDroppedAndTheStateFollowsTheLineStart) {
    for (bool startsSprayed : {false, true}) {
        auto bar = MakeBar({{10, true}}, 1, startsSprayed);
        EXPECT_TRUE(bar->Marks.empty());
        // With one mark, the callback's state 1 is replaced by 2 or 0 depending on StartsSprayed.
        EXPECT_EQ(bar->SwathState, startsSprayed ? 2 : 0);
        EXPECT_FALSE(bar->BarDrawn);
    }
}

TEST(LineBar, SprayingAheadFollowsTheMarkAtTheAircraft) {
    auto bar = MakeBar({{60, true}, {80, false}, {90, true}}, 1, false, true);
    bool ahead = false;
    bar->CurrentPosition = 70; // next change: spraying stops at 80
    bar->DrawCurrentLinebar(ahead);
    EXPECT_TRUE(ahead);
    bar->CurrentPosition = 85; // next change: spraying starts at 90
    bar->DrawCurrentLinebar(ahead);
    EXPECT_FALSE(ahead);
    // BarDrawn is set here, unlike the lone-mark bars, which stay undrawn.
    EXPECT_TRUE(bar->BarDrawn);
}

TEST(LineBar, TargetSwathAsksTheStateOnlyForAnotherLineOrDirection) {
    TLineBarBitmap bar(12, 122);
    bar.SetTargetSwath(3); // no callback yet: nothing
    int calls = 0;
    bar.StateCallback = [&](int32_t line, TLineMarks&) {
        ++calls;
        if (line == 13)
            throw std::runtime_error("frames missing");
        return TSwathState{0, 0};
    };
    bar.SetTargetSwath(3);
    bar.SetTargetSwath(3);
    // Asking twice for swath 3 in the same direction calls the callback once; flipping Reversed
    // makes the same swath count as new.
    EXPECT_EQ(calls, 1);
    bar.Reversed = true;
    bar.SetTargetSwath(3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(bar.TargetSwath, 3);
    try {
        // The callback's runtime_error reaches the caller as ELineBarError with the method name
        // put before its message.
        bar.SetTargetSwath(13);
        FAIL() << "no error";
    } catch (const ELineBarError& e) {
        EXPECT_EQ(e.Message(), "SetTargetSwath: frames missing");
    }
}
