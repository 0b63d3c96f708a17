/*
 * Tests the GUI controls by building forms in code, driving them from code, keyboard or mouse, and
 * checking their state, the events they fire, their toolkit widgets or the pixels they render.
 * Every control is created through Make, which ties its lifetime to the form and its position to a
 * parent. Pixel tests show the form, render its client area into a TBitmap and count the pixels
 * that differ from a golden PNG, so 0 means a match. TEditMask is tested on its own, without a
 * control.
 */
#include "GuiTestUtil.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TEditMask.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TListBox.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TPaintBox.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TProgressBar.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/TStatusBar.h"
#include "platform/gui/TTreeView.h"
#include "platform/gui/VirtualKeys.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Ownership and parenting are set apart: the form owns the control even when the parent is a panel
// nested inside it, so the control lives as long as the form, while the parent sets where it sits
// and draws.
template <class T>
T* Make(TWinControl* parent) {
    T* c = TComponent::CreateOwned<T>(parent->ParentForm());
    c->SetParent(parent);
    return c;
}

} // namespace

// The drawn controls of a cockpit-like screen, pixel for pixel.
TEST(Controls, DrawnControlsMatchGoldenImage) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 320, 240);
    form.SetColor(clBlack);
    auto* progress = Make<TPanel>(&form);
    progress->SetAlign(alTop);
    progress->SetHeight(17);
    progress->OnPaint = [progress](TObject*) {
        TCanvas& c = *progress->Canvas();
        c.Brush.Color = clBlack;
        c.FillRect(progress->ClientRect());
        c.Brush.Color = clWhite;
        // Paints a 40 percent bar. The top-aligned panel spans the 320-pixel client width, so the
        // white part is 320*40/100 = 128 pixels wide. Multiplying before dividing keeps the
        // fraction that integer division would drop.
        c.FillRect(Rect(0, 0, progress->Width() * 40 / 100, progress->Height()));
    };
    auto* status = Make<TStatusBar>(&form);
    status->AddPanel().SetText("12.3 Kts");
    status->Panels(0).SetWidth(80);
    status->AddPanel().SetText("blocked");
    auto* list = Make<TListBox>(&form);
    list->SetBounds(4, 22, 150, 120);
    // With fixed owner drawing, every row is 16 pixels high and OnDrawItem paints it, including
    // its background.
    list->SetStyle(lbOwnerDrawFixed);
    list->SetItemHeight(16);
    for (int i = 0; i < 12; ++i)
        list->Items().Add("Line " + std::to_string(i + 1));
    // Item 9 is the tenth line, and the draw handler paints it inverted.
    list->SetItemIndex(9);
    list->OnDrawItem = [list](TWinControl*, int index, TRect r, TOwnerDrawState state) {
        TCanvas& c = *list->Canvas();
        c.Brush.Color = (state & odSelected) ? clBlack : clWhite;
        c.FillRect(r);
        c.Font.SetColor((state & odSelected) ? clWhite : clBlack);
        c.TextOut(r.Left + 2, r.Top, list->Items()[index]);
    };
    auto* tree = Make<TTreeView>(&form);
    tree->SetBounds(160, 22, 156, 120);
    tree->Font().SetName("Arial");
    tree->Font().SetSize(9);
    // Four outlined squares. A node's state index picks one by position: 1 is yellow, 2 is lime
    // and 3 is red.
    TImageList states(nullptr);
    for (TColor colour : {clWhite, clYellow, clLime, clRed}) {
        TBitmap b(16, 16, pf24bit);
        b.Canvas()->Brush.Color = colour;
        b.Canvas()->Rectangle(2, 2, 14, 14);
        states.Add(b);
    }
    tree->SetStateImages(&states);
    TTreeNode* group = tree->Items().AddChild(nullptr, "Back Up Current Data State");
    group->SetStateIndex(2);
    tree->Items().AddChild(group, "Copy Customers")->SetStateIndex(2);
    TTreeNode* failed = tree->Items().AddChild(group, "Copy Job Raw Records");
    failed->SetStateIndex(3);
    tree->Items().AddChild(nullptr, "Start Program")->SetStateIndex(1);
    // Expanding the group puts its two children in the rendered picture.
    group->Expand();
    tree->SetSelected(failed);
    // Only the selected node's brush changes; the other nodes keep the tree's default drawing.
    tree->OnCustomDrawItem = [tree](TObject*, TTreeNode*, TCustomDrawState state, bool&) {
        if (state & cdsSelected)
            tree->Canvas()->Brush.Color = clBlack;
    };
    auto* memo = Make<TMemo>(&form);
    memo->SetBounds(4, 146, 150, 70);
    memo->SetColor(clLime);
    memo->SetAlignment(taCenter);
    // The empty first line pushes the two text lines down by one row.
    memo->Lines().Add("");
    memo->Lines().Add("Kestrix");
    memo->Lines().Add("GPS RECEIVER NOT SENDING");
    auto* label = Make<TLabel>(&form);
    label->SetLeft(160);
    label->SetTop(150);
    label->Font().SetName("System");
    label->Font().SetColor(clWhite);
    label->SetCaption("Processing Data");
    auto* bar = Make<TProgressBar>(&form);
    bar->SetBounds(160, 180, 150, 16);
    bar->SetPosition(60);
    form.Show();

    TBitmap shot;
    form.RenderClient(shot);
    // A result of -1 means the sizes differ; any positive count is the number of pixels that
    // changed.
    EXPECT_EQ(guitest::CompareWithGolden(shot, "drawn_controls.png"), 0);
}

TEST(Controls, PaintBoxDrawsInvertingOverTheControlsBelow) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 40, 30);
    auto* image = Make<TImage>(&form);
    image->SetBounds(0, 0, 40, 30);
    TCanvas& picture = *image->Canvas();
    picture.Brush.Color = clRed;
    picture.FillRect(Rect(0, 0, 20, 30));
    picture.Brush.Color = clWhite;
    picture.FillRect(Rect(20, 0, 40, 30));
    auto* layer = Make<TPaintBox>(&form);
    layer->SetBounds(10, 10, 20, 10);
    layer->OnPaint = [layer](TObject*) {
        TCanvas& c = *layer->Canvas();
        // NOT mode inverts whatever lies beneath and ignores the pen colour. The paint box has no
        // background of its own, so the line inverts the image under it.
        c.Pen.Mode = pmNot;
        c.MoveTo(0, 5);
        c.LineTo(20, 5);
    };
    form.Show();
    TBitmap shot;
    form.RenderClient(shot);
    EXPECT_EQ(shot.Canvas()->Pixel(12, 15), static_cast<TColor>(0xFFFF00)); // not red
    EXPECT_EQ(shot.Canvas()->Pixel(25, 15), clBlack);                       // not white
    // Row 14 is just above the one-pixel line, so it keeps the image's white.
    EXPECT_EQ(shot.Canvas()->Pixel(25, 14), clWhite);
    EXPECT_EQ(shot.Canvas()->Pixel(9, 15), clRed); // outside the paint box
}

// The edit is backed by a native toolkit widget. A drawn panel added later lies above it: the
// widget is hidden when fully covered and masked when partly covered.
TEST(Controls, DrawnControlsOverAToolkitWidgetHideItsCoveredPart) {
    TForm form(nullptr);
    auto* edit = Make<TEdit>(&form);
    edit->SetBounds(10, 10, 100, 21);
    form.Show();
    QWidget* w = edit->NativeWidget();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QRect(10, 10, 100, 21));
    auto* cover = Make<TPanel>(&form);
    cover->SetBounds(0, 0, 200, 100); // added later: drawn above the edit
    EXPECT_FALSE(w->isVisible());
    cover->SetBounds(60, 0, 200, 100);
    EXPECT_TRUE(w->isVisible());
    // With the cover moved to x 60, it covers the edit from form x 60 to 110, which is local x 50
    // and up. The visible mask is therefore local 0..50 by 21 rows.
    EXPECT_EQ(w->mask().boundingRect(), QRect(0, 0, 50, 21));
    cover->SendToBack();
    // Once the panel is below the edit, nothing covers it and the mask becomes empty.
    EXPECT_TRUE(w->mask().isEmpty());
    cover->BringToFront();
    // A hidden control masks nothing, even when it is in front.
    cover->Hide();
    EXPECT_TRUE(w->mask().isEmpty());
    edit->SetText("shown");
    const PxTestFolder folder;
    const std::string png = folder.File("edit_form.png");
    form.SaveToPng(png);
    // Checks only that a non-trivial file was written, not what it shows.
    EXPECT_GT(std::filesystem::file_size(png), 100u);
}

TEST(Controls, ListBoxKeysMoveTheSelectionAndKeepItInView) {
    TForm form(nullptr);
    auto* list = Make<TListBox>(&form);
    list->SetBorderStyle(bsNone);
    list->SetItemHeight(10);
    // Without a border, 50 pixels of height at 10 pixels per item give five visible rows.
    list->SetBounds(0, 0, 100, 50); // five rows
    for (int i = 0; i < 20; ++i)
        list->Items().Add("item " + std::to_string(i));
    list->SetFocus();
    form.Show();
    int clicks = 0;
    list->OnClick = [&](TObject*) { ++clicks; };
    // Setting the index from code fires no OnClick; only keyboard and mouse selection do.
    list->SetItemIndex(0); // from code: no click
    EXPECT_EQ(clicks, 0);
    for (int i = 0; i < 6; ++i)
        Screen().Keyboard().Press(VK_DOWN, 0, &form);
    EXPECT_EQ(list->ItemIndex(), 6);
    // Item 6 is in view when it is the bottom of the five rows, so the top index is 6 - 4 = 2.
    EXPECT_EQ(list->TopIndex(), 2);
    EXPECT_EQ(clicks, 6);
    Screen().Keyboard().Press(VK_END, 0, &form);
    EXPECT_EQ(list->ItemIndex(), 19);
    // End selects 19 and fires the seventh click; the top index becomes 19 - 4 = 15.
    EXPECT_EQ(list->TopIndex(), 15);
    Screen().Keyboard().Press(VK_DOWN, 0, &form); // at the end: nothing
    // The count stays at 7: Down on the last item changes nothing and fires no click.
    EXPECT_EQ(clicks, 7);
    list->SetTopIndex(100);
    // The top index is clamped to 20 items - 5 rows = 15.
    EXPECT_EQ(list->TopIndex(), 15);
    // y 25 falls in row 25 / 10 = 2, counted from the top item 15, which gives item 17.
    EXPECT_EQ(list->ItemAtPos(5, 25), 17);
    form.DispatchMouseDown(mbLeft, ssLeft, 5, 5);
    form.DispatchMouseUp(mbLeft, 0, 5, 5);
    // A click at y 5 hits row 0, which is item 15, and counts as a user click.
    EXPECT_EQ(list->ItemIndex(), 15);
    EXPECT_EQ(clicks, 8);
    list->Items().Clear();
    // Clearing the items resets the selection to -1.
    EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(Controls, TreeViewFreesNodeDataThroughOnDeletion) {
    // Declared outside the block so that it outlives the form and can record the deletions made by
    // its destructor.
    std::vector<std::string> deleted;
    {
        TForm form(nullptr);
        auto* tree = Make<TTreeView>(&form);
        tree->OnDeletion = [&](TObject*, TTreeNode* node) { deleted.push_back(node->Text()); };
        TTreeNode* a = tree->Items().AddChild(nullptr, "A");
        tree->Items().AddChild(a, "A1");
        tree->Items().AddChild(a, "A2");
        // Add inserts B as a sibling after A at the root. It is not a child of A.
        TTreeNode* b = tree->Items().Add(a, "B");
        EXPECT_EQ(tree->Items().Count(), 4);
        // Item order is depth-first: A, A1, A2, B.
        EXPECT_EQ(tree->Items().Item(2)->Text(), "A2");
        EXPECT_EQ(a->GetNext()->Text(), "A1");
        // GetNext walks depth-first, so from A2 it climbs out to B.
        EXPECT_EQ(tree->Items().Item(2)->GetNext(), b);
        tree->SetSelected(tree->Items().Item(1));
        EXPECT_TRUE(a->Expanded()); // made visible
        a->Delete();
        // OnDeletion fires for the children before their parent.
        EXPECT_EQ(deleted, (std::vector<std::string>{"A1", "A2", "A"}));
        // Deleting the selected A1 clears the selection instead of leaving a dangling pointer.
        EXPECT_EQ(tree->Selected(), nullptr);
        // B moves to position 0 among the root nodes once A is gone.
        EXPECT_EQ(b->Index(), 0);
    }
    EXPECT_EQ(deleted.back(), "B"); // the tree going away deletes the rest
}

TEST(Controls, ComboBoxFiresDropDownAndChangeLikeTheUser) {
    TForm form(nullptr);
    auto* combo = Make<TComboBox>(&form);
    combo->SetStyle(csDropDownList);
    std::vector<std::string> events;
    // The handler refills the items each time the list opens, so the items exist only after
    // DropDown.
    combo->OnDropDown = [&](TObject*) {
        events.push_back("dropdown");
        combo->Items().Clear();
        combo->Items().Add("Drive C:");
        combo->Items().Add("Drive D:");
    };
    combo->OnChange = [&](TObject*) { events.push_back("change " + combo->Text()); };
    combo->DropDown();
    // A user selection fires OnChange with the new text. The later keyboard Down from item 0 to 1
    // fires it again, which gives the second "Drive D:".
    combo->SelectByUser(1);
    combo->SetItemIndex(0); // from code: no event
    combo->SetFocus();
    form.Show();
    Screen().Keyboard().Press(VK_DOWN, 0, &form);
    EXPECT_EQ(events, (std::vector<std::string>{"dropdown", "change Drive D:", "change Drive D:"}));
    EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST(EditMask, ParsesFormatsAndTypes) {
    // After the mask come two fields separated by ';': 1 keeps the literals in the text, and 0 is
    // the character shown for empty positions. The mask is 24 characters long.
    const TEditMask lati("!99 Deg 99 Min 99.999 Se\\c;1;0");
    EXPECT_EQ(lati.Length(), 24);
    EXPECT_EQ(lati.BlankChar(), '0');
    EXPECT_TRUE(lati.SaveLiterals());
    auto cells = lati.Parse("49 Deg 30 Min 00.000 Sec");
    EXPECT_EQ(lati.Text(cells), "49 Deg 30 Min 00.000 Sec");
    EXPECT_TRUE(lati.Complete(cells));
    cells = lati.Parse("");
    EXPECT_EQ(lati.EditText(cells), "00 Deg 00 Min 00.000 Sec");
    // Text leaves out the blank input positions but keeps the literals.
    EXPECT_EQ(lati.Text(cells), " Deg  Min . Sec");
    // Position 2 is the space after the degrees. The next input is the first minutes digit at 7,
    // after " Deg ".
    EXPECT_EQ(lati.NextInput(2), 7);
    EXPECT_EQ(lati.PrevInput(7), 1);

    struct Case {
        std::string mask, text, edit, stored;
    };
    // The cases cover these rules. A 0 in the second field drops literals from the stored text.
    // '>' uppercases. A character a digit position rejects leaves the blank '_' in the edit text,
    // and the stored text drops that position, giving "1:30".
    const std::vector<Case> cases = {
        {"!999 Deg 99 Min 99.999 Se\\c;1;0", "122 Deg 41 Min 24.000 Sec",
         "122 Deg 41 Min 24.000 Sec", "122 Deg 41 Min 24.000 Sec"},
        {"(999) 000-0000;0;_", "5551234567", "(555) 123-4567", "5551234567"},
        {">LL;1;_", "ab", "AB", "AB"},
        {"00:00;1;_", "1x:30", "1_:30", "1:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const TEditMask m(c.mask);
        const auto parsed = m.Parse(c.text);
        EXPECT_EQ(m.EditText(parsed), c.edit);
        EXPECT_EQ(m.Text(parsed), c.stored);
    }
    // Accept returns 0 for a rejected character and the converted character otherwise.
    EXPECT_EQ(TEditMask("0;1;_").Accept(0, 'a'), 0);
    EXPECT_EQ(TEditMask(">l").Accept(0, 'q'), 'Q');
}

// A memo that shrinks its text to fit shows its last line, which a memo
// keeping its font cuts off.
TEST(Controls, AMemoThatShrinksToFitShowsItsLastLine) {
    // The text is three empty lines and then LAST at 12 points in a 40-pixel box. Only the
    // shrinking memo draws anything, which is detected by pixels that differ from the corner
    // pixel's background.
    for (const bool shrink : {false, true}) {
        TForm form(nullptr);
        form.SetBorderStyle(bsNone);
        form.SetBounds(0, 0, 150, 40);
        auto* memo = Make<TMemo>(&form);
        memo->SetBounds(0, 0, 150, 40);
        memo->SetColor(clLime);
        memo->SetBorderStyle(bsNone);
        memo->Font().SetSize(12);
        memo->SetShrinkToFit(shrink);
        for (const char* line : {"", "", "", "LAST"})
            memo->Lines().Add(line);
        form.Show();
        TBitmap shot;
        form.RenderClient(shot);
        long drawn = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x)
                drawn += shot.Image().pixel(x, y) != shot.Image().pixel(0, 0);
        EXPECT_EQ(drawn > 0, shrink) << (shrink ? "shrunk" : "as set");
        // Shrinking scales only the drawing; the Font property keeps its set size.
        EXPECT_EQ(memo->Font().Size(), 12) << "the memo's own font stays";
    }
}
