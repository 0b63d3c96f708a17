/*
 * Runs TListPanel on a 320 x 240 borderless form through pad presses and its selection API. It
 * covers accelerating paging, clamping to the list, the frozen special item, the description memo,
 * the select event and a golden rendering. Press sends keys one by one and records the selection
 * after each, so an expected vector lists where each press landed.
 */
#include "DisplayTestUtil.h"
#include "display/TListPanel.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMemo.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ListPanelTest : ::testing::Test {
    TForm form{nullptr};
    TListPanel* panel = nullptr;

    void SetUp() override {
        form.SetBorderStyle(bsNone);
        panel = displaytest::MakeOnScreen<TListPanel>(form);
        panel->SetBounds(0, 0, 320, 240);
        // Only these five pad positions react; a later test narrows the set to show that others
        // move nothing.
        panel->EnabledButtons = PadSet({bpUM, bpML, bpMM, bpMR, bpLM});
    }
    void Fill(int count) {
        for (int i = 0; i < count; ++i)
            panel->GetItems().Add("Item " + std::to_string(i));
    }
    // The selections after each press.
    std::vector<int> Press(std::initializer_list<TPossibleIndexs> keys) {
        std::vector<int> out;
        for (auto key : keys) {
            panel->HandlePadButton(key);
            out.push_back(panel->GetSelectedIndex());
        }
        return out;
    }
};

} // namespace

TEST_F(ListPanelTest, PagingAcceleratesAndReverses) {
    Fill(1000);
    panel->SetSelectedIndex(0);
    // From 0 the steps run 1, 4, 4, 8, 8, 16: after the first, each size serves two presses before
    // doubling.
    EXPECT_EQ(Press({bpMR, bpMR, bpMR, bpMR, bpMR, bpMR}), (std::vector<int>{1, 5, 9, 17, 25, 41}));
    EXPECT_EQ(panel->ScrollStepValue(), 16);
    EXPECT_EQ(Press({bpML}), std::vector<int>{33}); // a reversal halves the step
    EXPECT_EQ(Press({bpML, bpML}), (std::vector<int>{25, 9}));
    EXPECT_EQ(panel->ScrollStepValue(), -16);
    // The left presses stepped 8, 8, then 16, and this right press halves again to 8, from 9 to
    // 17.
    EXPECT_EQ(Press({bpMR}), std::vector<int>{17});
    // Down moves one item, 17 to 18, and the next right press steps 4.
    EXPECT_EQ(Press({bpLM, bpMR}), (std::vector<int>{18, 22})); // back to single steps
    // Held long enough, the step stops at 256.
    panel->ResetScrollStep();
    for (int i = 0; i < 20; ++i)
        panel->HandlePadButton(bpMR);
    EXPECT_EQ(panel->ScrollStepValue(), 256);
}

TEST_F(ListPanelTest, SelectionStaysInsideTheList) {
    Fill(100);
    panel->SetSelectedIndex(2);
    panel->HandlePadButton(bpUM);
    panel->HandlePadButton(bpML); // step -4 from item 1
    // From 1 a step of -4 would pass the top, so the selection stops at 0.
    EXPECT_EQ(panel->GetSelectedIndex(), 0);
    panel->SetSelectedIndex(97);
    panel->ResetScrollStep();
    // From 97 the second step would pass 99, the last item, and stops there.
    EXPECT_EQ(Press({bpMR, bpMR}), (std::vector<int>{98, 99}));
    panel->SetSelectedIndex(-1);
    // With nothing selected, down selects the first item.
    EXPECT_EQ(Press({bpLM}), std::vector<int>{0});

    // Positions outside the enabled ones, or a hidden list, move nothing.
    panel->EnabledButtons = PadSet({bpMM});
    EXPECT_EQ(Press({bpLM}), std::vector<int>{0});
    panel->EnabledButtons = PadSet({bpLM});
    panel->ListBox().SetVisible(false);
    EXPECT_EQ(Press({bpLM}), std::vector<int>{0});
}

TEST_F(ListPanelTest, SpecialItemFreezesWithAMark) {
    Fill(40);
    panel->SetNavIsFrozen(true); // no special item: stays unfrozen
    EXPECT_FALSE(panel->navIsFrozen());

    panel->SetSpecialSelectedIndex(3);
    EXPECT_EQ(panel->GetSelectedIndex(), 3);
    EXPECT_EQ(panel->ListBox().TopIndex(), 0);
    panel->SetNavIsFrozen(true);
    // Freezing prefixes the special item's text with a mark, while LastSelectedItem keeps the
    // plain text.
    EXPECT_EQ(panel->GetItems()[3], "*~*Item 3");
    EXPECT_EQ(panel->LastSelectedItem(), "Item 3");

    // Unfreezing restores the text, forgets the special item and keeps the selection.
    panel->SetSelectedIndex(5);
    panel->SetNavIsFrozen(false);
    EXPECT_EQ(panel->GetItems()[3], "Item 3");
    EXPECT_EQ(panel->specialSelectedIndex(), -1);
    EXPECT_EQ(panel->GetSelectedIndex(), 5);

    // -2 restores the old special item but keeps the frozen flag; -1 clears it.
    panel->SetSpecialSelectedIndex(15);
    // Selecting item 15 scrolls the list so that it starts at item 8.
    EXPECT_EQ(panel->ListBox().TopIndex(), 8);
    panel->SetNavIsFrozen(true);
    panel->SetSpecialSelectedIndex(-2);
    EXPECT_EQ(panel->GetItems()[15], "Item 15");
    EXPECT_TRUE(panel->navIsFrozen());
    panel->SetSpecialSelectedIndex(-1);
    EXPECT_FALSE(panel->navIsFrozen());

    panel->SetSpecialSelectedIndex(4);
    // Clear empties the items and forgets both the special item and the last selected text.
    panel->Clear();
    EXPECT_EQ(panel->specialSelectedIndex(), -1);
    EXPECT_EQ(panel->LastSelectedItem(), "");
    EXPECT_EQ(panel->GetItems().Count(), 0);
}

TEST_F(ListPanelTest, DescriptionShowsForItemsWithText) {
    Fill(3);
    panel->MemoStringsList() = {"First item's long description", ""};
    panel->SetSelectedIndex(0);
    // MemoStringsList is matched to items by index; a non-empty entry shows the memo with that
    // text.
    EXPECT_TRUE(panel->DescriptionBox().Visible());
    EXPECT_EQ(panel->DescriptionBox().Lines()[0], "First item's long description");
    panel->SetSelectedIndex(1); // empty text
    EXPECT_FALSE(panel->DescriptionBox().Visible());
    panel->SetSelectedIndex(2); // beyond the descriptions
    EXPECT_FALSE(panel->DescriptionBox().Visible());
}

TEST_F(ListPanelTest, SelectingFiresWithTheIndex) {
    Fill(5);
    int fired = -1;
    panel->DoSelectItem(); // no handler yet
    // DoSelectItem passes the panel itself as sender; with no selection the handler leaves fired
    // at -1.
    panel->OnSelectItem = [&](TObject* sender, int index) {
        EXPECT_EQ(sender, panel);
        fired = index;
    };
    panel->DoSelectItem(); // nothing selected
    EXPECT_EQ(fired, -1);
    panel->SetSelectedIndex(4);
    panel->DoSelectItem();
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(panel->lastSelected(), 4);
    // IndexOf finds "Item 2" from "item 2", so its lookup ignores case.
    EXPECT_EQ(panel->IndexOf("item 2"), 2);
}

TEST_F(ListPanelTest, DrawsSelectedItemInverted) {
    TFont font;
    font.SetName("MS Sans Serif");
    font.SetSize(12);
    panel->SetListFont(font);
    // A 12-point font gives 16-pixel items.
    EXPECT_EQ(panel->ListBox().ItemHeight(), 16);
    panel->SetCaption("Select Area");
    Fill(12);
    panel->MemoStringsList() = {"", "", "The area north of the river, lines 1 to 40"};
    panel->SetSelectedIndex(2);
    form.Show();
    TBitmap shot;
    form.RenderClient(shot);
    EXPECT_EQ(displaytest::CompareWithGolden(shot, "list_panel.png"), 0);
}
