/*
 * Tests TButtonPanel without a loader: a 3 by 3 pad of TLocalSpeedButton cells on a borderless
 * form. States are stored by index through StoreState and drawn with their enabled locations,
 * glyphs, captions and info text. The tests also cover how selection inverts a face and how a
 * press of the selected button fires onButtonFired after a 100 ms animation timed by a virtual
 * clock. The last test renders the whole form and compares it with a golden image.
 */
#include "cockpit/TButtonPanel.h"
#include "cockpit/TLocalSpeedButton.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"
#include "platform/os/TVirtualClock.h"
#include "tests/display/DisplayTestUtil.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// A one-bit bitmap of a single colour, shared so that StoreImage and SetDefaultBitmap can take it.
std::shared_ptr<TBitmap> Filled(int w, int h, TColor color) {
    auto b = std::make_shared<TBitmap>(w, h, pf1bit);
    b->Canvas()->Brush.Color = color;
    b->Canvas()->FillRect(Rect(0, 0, w, h));
    return b;
}

// A glyph: white with a black triangle pointing up in its upper half.
std::shared_ptr<TBitmap> Arrow(int w, int h) {
    auto b = Filled(w, h, clWhite);
    b->Canvas()->Brush.Color = clBlack;
    b->Canvas()->Pen.Color = clBlack;
    // The tip is 2 pixels below the top edge; the base lies at h/2 - 2 and is inset 24 pixels from
    // each side.
    b->Canvas()->Polygon({{w / 2, 2}, {w - 24, h / 2 - 2}, {24, h / 2 - 2}});
    return b;
}

// Only Enabled is set; every other field of each button keeps its default.
TPadState State(int index, TSButtonPositions enabled) {
    TPadState s;
    s.StateIndex = index;
    // Locations are numbered row by row from 0 (bpUL) to 8 (bpLR), as the casts in later tests
    // rely on.
    for (int l = 0; l < PadButtonCount; ++l)
        s.Buttons[l].Enabled = InPadSet(enabled, l);
    return s;
}

struct ButtonPanelTest : ::testing::Test {
    TForm form{nullptr};
    TButtonPanel* pad = nullptr;

    void SetUp() override {
        form.SetBorderStyle(bsNone);
        form.SetBounds(0, 0, 320, 240);
        form.SetColor(clBlack);
        pad = TComponent::CreateOwned<TButtonPanel>(&form);
        pad->SetName("myPad");
        pad->SetParent(&form);
        pad->SetBounds(20, 18, 280, 220);
        pad->OverwriteStates = true;
        // Cell less 8 is the image size inside a cell: a 29-pixel cell has a 21-pixel image at (4,
        // 4).
        pad->SetDefaultBitmap(*Filled(pad->CellWidth() - 8, pad->CellHeight() - 8, clWhite));
    }
    TColor ImagePixel(int location, int x, int y) {
        return pad->Button(static_cast<TButtonPositions>(location))
            ->Image()
            .Picture()
            ->Canvas()
            ->Pixel(x, y);
    }
};

} // namespace

TEST_F(ButtonPanelTest, SizesAreThreeCellsAndTwelvePixels) {
    struct Case {
        int Asked, Size, Cell;
    } cases[] = {{100, 99, 29}, {40, 48, 12}, {280, 279, 89}, {220, 219, 69}};
    for (const auto& c : cases) {
        pad->SetBounds(0, 0, c.Asked, c.Asked);
        EXPECT_EQ(pad->Width(), c.Size) << c.Asked;
        EXPECT_EQ(pad->CellWidth(), c.Cell) << c.Asked;
    }
    pad->SetBounds(0, 0, 100, 100);
    TLocalSpeedButton* centre = pad->Button(bpMM);
    // The 12 extra pixels are a 4-pixel margin on each side and 2 between cells: 4 + 29 + 2 gives
    // 35 for the centre, and 35 + 31 gives 66 for bpLR.
    EXPECT_EQ(centre->BoundsRect(), Bounds(35, 35, 29, 29));
    EXPECT_EQ(pad->Button(bpLR)->BoundsRect(), Bounds(66, 66, 29, 29));
    EXPECT_EQ(centre->Image().BoundsRect(), Bounds(4, 4, 21, 21));
}

TEST_F(ButtonPanelTest, StatesAreStoredOnceUnlessOverwritten) {
    pad->OverwriteStates = false;
    TPadState first = State(3, AllPadButtons);
    first.StateName = "first";
    pad->StoreState(first);
    TPadState second = State(3, PadSet({bpMM}));
    second.StateName = "second";
    // With overwriting off, a second StoreState of index 3 is ignored and the first stays shown.
    pad->StoreState(second);
    EXPECT_EQ(pad->DisplayedState().StateName, "first");
    pad->OverwriteStates = true;
    pad->StoreState(second);
    EXPECT_EQ(pad->DisplayedState().StateName, "second");

    // Storing state 5 shows it, and SetselectedState switches back to the stored state 3.
    pad->StoreState(State(5, AllPadButtons));
    pad->SetselectedState(3);
    EXPECT_EQ(pad->selectedState(), 3);
    EXPECT_EQ(pad->existingButtons(), PadSet({bpMM}));
    try {
        pad->SetselectedState(42);
        FAIL() << "state 42 is not stored";
    } catch (const ENoSuchState& e) {
        EXPECT_STREQ(e.what(), "State called for that doesn't exist: 42");
    }
}

TEST_F(ButtonPanelTest, LocationsThatAreNotEnabledLoseImageAndBevel) {
    pad->StoreState(State(1, AllPadButtons & ~PadSet({bpUL, bpLR})));
    // 0 and 8 are bpUL and bpLR, the two locations left out of the state.
    for (int l : {0, 8}) {
        EXPECT_FALSE(pad->Button(static_cast<TButtonPositions>(l))->Image().Visible());
        EXPECT_EQ(pad->Button(static_cast<TButtonPositions>(l))->BevelOuter(), bvNone);
    }
    EXPECT_TRUE(pad->Button(bpMM)->Image().Visible());
    EXPECT_EQ(pad->Button(bpMM)->BevelOuter(), bvRaised);
}

TEST_F(ButtonPanelTest, SelectionInvertsTheButton) {
    pad->StoreState(State(1, AllPadButtons & ~PadSet({bpLR})));
    pad->SetSelectedButton(bpUL);
    // The default face is white, so an inverted pixel reads black.
    EXPECT_EQ(ImagePixel(0, 5, 5), clBlack);
    pad->SetSelectedButton(bpLR); // not shown: the selection stays
    EXPECT_EQ(pad->SelectedButton(), bpUL);
    pad->SetSelectedButton(bpMM);
    EXPECT_EQ(ImagePixel(0, 5, 5), clWhite);
    EXPECT_EQ(ImagePixel(4, 5, 5), clBlack);
    EXPECT_FALSE(pad->Button(bpUL)->Selected);
    EXPECT_TRUE(pad->Button(bpMM)->Selected);

    // A redraw drops the look but keeps the selection; selecting it again does nothing.
    pad->DrawState();
    pad->SetSelectedButton(bpMM);
    EXPECT_EQ(ImagePixel(4, 5, 5), clWhite);
    pad->ForceSelectedButton(bpMM);
    EXPECT_EQ(ImagePixel(4, 5, 5), clBlack);
}

TEST_F(ButtonPanelTest, PressOfTheSelectedButtonFiresAfterTheAnimation) {
    TVirtualClock clock;
    // This fixture is not a CoreTest, so it sets up its own globals and GPS clock for the
    // animation's timing.
    TGlobalsScope globals;
    TGPSClock gps(clock);
    globals->GPSClock = &gps;

    pad->StoreState(State(7, AllPadButtons));
    pad->SetSelectedButton(bpMR);
    int fired = 0;
    pad->onButtonFired = [&](TObject* sender, TButtonPositions button, int state) {
        EXPECT_EQ(sender, pad);
        EXPECT_EQ(button, bpMR);
        EXPECT_EQ(state, 7);
        EXPECT_EQ(clock.Milliseconds(), 100);
        ++fired;
    };
    pad->Button(bpUL)->Image().Click(); // not the selected button
    EXPECT_EQ(fired, 0);

    // Click blocks in a timed wait on the virtual clock, so a second thread checks the lowered
    // bevel during the animation and then advances 100 ms to let it finish.
    std::thread presser([&] {
        clock.WaitForTimedWaiters(1);
        EXPECT_EQ(pad->Button(bpMR)->BevelOuter(), bvLowered);
        clock.Advance(100);
    });
    pad->Button(bpMR)->Image().Click();
    presser.join();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(pad->Button(bpMR)->BevelOuter(), bvRaised);
    EXPECT_EQ(ImagePixel(5, 5, 5), clBlack); // still shown selected
}

TEST_F(ButtonPanelTest, PadDrawsGlyphsCaptionsAndInfoText) {
    const int w = pad->CellWidth() - 8, h = pad->CellHeight() - 8;
    // The arrow is stored as image 10 at the image size, for the glyphs of bpUM and bpMR.
    pad->StoreImage({10, Arrow(w, h)});
    TPadState s = State(1, AllPadButtons & ~PadSet({bpLL}));
    s.Buttons[bpUM].HasGlyph = true;
    s.Buttons[bpUM].GlyphIndex = 10;
    s.Buttons[bpML].HasText = true;
    s.Buttons[bpML].FaceText = "Deploy Next Bag";
    s.Buttons[bpML].TextFont = "Arial";
    s.Buttons[bpML].FontSize = 10;
    // A glyph that is not stored: the blank face with the caption over it.
    s.Buttons[bpMM].HasGlyph = true;
    s.Buttons[bpMM].GlyphIndex = 99;
    s.Buttons[bpMM].HasText = true;
    s.Buttons[bpMM].FaceText = "MENU";
    s.Buttons[bpMM].FontSize = 12;
    s.Buttons[bpMR].HasGlyph = true;
    s.Buttons[bpMR].GlyphIndex = 10;
    s.Buttons[bpMR].HasText = true;
    s.Buttons[bpMR].FaceText = "UP";
    s.Buttons[bpMR].FontSize = 8;
    pad->StoreState(s);
    pad->ShowInfoText(bpLR, "Bags 12/40");
    pad->SetSelectedButton(bpUM);
    form.Show();
    TBitmap shot;
    form.RenderClient(shot);
    // The render of the whole client area must match button_pad.png, with zero from the
    // comparison.
    EXPECT_EQ(displaytest::CompareWithGolden(shot, "button_pad.png"), 0);
}
