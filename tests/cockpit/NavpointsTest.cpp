// Navpoints on the running cockpit: the names offered, storing one where the
// aircraft is with the nearest bag in its name, and the demo area's lines.

#include "JobFixture.h"
#include "cockpit/TEditJobNameListBox.h"
#include "cockpit/TEditLatLongListBox.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TCanvas.h"
#include "platform/gui/TEdit.h"

namespace {

class Navpoints : public JobTest {
protected:
    std::string NameFile() const { return "D/Kestrix/navptlst.txt"; }

    // "Add Nav Point" on the bag page, and a choice on its list.
    void AddNavPoint(const std::string& name) {
        form->AddNavPointHere();
        ASSERT_EQ(Panel(), F::pnAddNavPoint);
        Choose(name);
    }
};

TEST_F(Navpoints, TheNamesComeFromTheCardsNameFileWhichIsMadeWhenMissing) {
    StartCockpit();
    EXPECT_FALSE(std::filesystem::exists(sandbox.Native(NameFile())));
    form->PanelHandler->ShowPanel(F::pnPadBags);
    Run(200);
    Tap(Enter); // the middle button: a nav point here
    ASSERT_EQ(Panel(), F::pnAddNavPoint);
    EXPECT_EQ(form->ListPanel->caption(), "Adding New Nav Point");
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "HOME", "STAGING", "HELIPAD"}));
    EXPECT_EQ(sandbox.ReadFile(NameFile()), "HOME\r\nSTAGING\r\nHELIPAD\r\n");
    Shot("cockpit-add-nav-point");

    Tap(Enter); // "Cancel" stores nothing
    EXPECT_TRUE(NavPointNames(0).empty());
    EXPECT_NE(Panel(), F::pnAddNavPoint);

    sandbox.MakeFile(NameFile(), "BASE\nFUEL DUMP\n\n");
    form->AddNavPointHere();
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"Cancel", "BASE", "FUEL DUMP"}));
}

TEST_F(Navpoints, AStoredNavpointNamesItsNearestBagIsNumberedWhenTakenAndBecomesTheTarget) {
    AddArea(5, "North");
    AddBag(5, 3, 17, 49.0, -122.0);
    AddBag(5, 3, 18, 49.01, -122.0);
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("North");
    Choose("3");
    FlyTo(49.0001, -122.0);
    AddNavPoint("HOME");
    AddNavPoint("HOME");
    EXPECT_EQ(NavPointNames(5), (std::vector<std::string>{"HOME:3;17", "HOME:3;17.1"}));
    EXPECT_EQ(form->LastNavPointChoice, 1);

    // The newest one is on the nav list and locked as the target.
    TListPanel* nav = form->NavListPanel;
    ASSERT_TRUE(nav->navIsFrozen());
    EXPECT_EQ(nav->LastSelectedItem(), "HOME:3;17.1");
    EXPECT_EQ(form->TargetName, "HOME:3;17.1");
    EXPECT_FALSE(form->TargetIsBag);
}

TEST_F(Navpoints, InTheDemoAreaADemoLineNameAddsATestPatternBagToThatLine) {
    StartCockpit();
    form->SetUpAndShowAreaList();
    Choose("Cancel"); // the demo area
    ASSERT_EQ(form->CurrentAreaID, 1);
    FlyTo(49.5, -122.5);
    form->AddNavPointHere();
    EXPECT_EQ(ListItems().back(), "Demo Area Line: 900");
    Choose("Demo Area Line: 300");
    EXPECT_TRUE(WasShown("Adding Point: 100 to Test Pattern"));
    AddNavPoint("Demo Area Line: 300");
    for (int point : {100, 101}) {
        const TBagRow bag = Bag(1, 300, point);
        EXPECT_TRUE(bag.Found) << point;
        EXPECT_FALSE(bag.Placed) << point;
    }
    ASSERT_EQ(form->AreaBagList.size(), 2u);
    EXPECT_EQ(form->AreaBagList[0].LineID, 300);
    EXPECT_NEAR(form->AreaBagList[0].Lati, 49.5, 1e-9);
    EXPECT_EQ(form->CurrentLine, 300);
    EXPECT_TRUE(NavPointNames(1).empty()) << "no navpoint is stored";
}

} // namespace

namespace {

// Pixels of `colour` in a row of `shot` between x0 and x1.
int CountInRow(TBitmap& shot, int y, int x0, int x1, TColor colour) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
        n += shot.Canvas()->Pixel(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

TEST_F(Navpoints, ThePositionEntryListWaitsOutOfSightEditingTheLatitude) {
    TEditLatLongListBox& pos = *form->EditLatLongList;
    EXPECT_GE(form->PanelEditNavPoint->Left(), form->ClientWidth());
    EXPECT_GE(form->PanelEditJobName->Left(), form->ClientWidth());
    EXPECT_EQ(pos.Width(), form->PanelEditNavPoint->Width() - 8);
    form->PanelEditNavPoint->SetWidth(200);
    EXPECT_EQ(pos.Width(), 192) << "the list follows its panel";

    EXPECT_EQ(pos.Items().Text(), "FORMAT: DD MM SS.SS\r\nN49 21m 33.33s\r\nE122 23m 23.54s\r\n");
    EXPECT_EQ(pos.EditLine(), TEditLatLongListBox::elLatitude);
    EXPECT_EQ(pos.ItemIndex(), 1);
    const int latitudeLength = static_cast<int>(pos.Items()[1].size());
    struct Move {
        int line, cursorBefore, cursor, limit;
    };
    for (const Move& m :
         {Move{1, 5, 5, 1}, // the same line keeps its cursor
          Move{2, 5, 1, 1}, Move{1, 3, latitudeLength, 1}, Move{0, 9, 1, 100}, Move{1, 9, 1, 1}}) {
        pos.CursorPos = m.cursorBefore;
        pos.SetEditLine(m.line);
        EXPECT_EQ(pos.ItemIndex(), m.line);
        EXPECT_EQ(pos.CursorPos, m.cursor) << "to line " << m.line;
        EXPECT_EQ(pos.Limit, m.limit) << "to line " << m.line;
    }

    WORD key = 'A';
    form->EditJobNameList->OnKeyDown(form->EditJobNameList, key, 0);
    EXPECT_EQ(key, 0) << "the job name takes no keys";
}

// A message going gives the keys back to the form's own edit field, but only
// while the form is shown and enabled.
TEST_F(Navpoints, AHiddenMessageGivesTheFormsEditFieldTheFocus) {
    form->Hide();
    form->SetActiveControl(nullptr);
    form->AfterMessageHide(nullptr);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    form->Show();
    form->SetEnabled(false);
    form->AfterMessageHide(nullptr);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    form->SetEnabled(true);
    form->AfterMessageHide(nullptr);
    EXPECT_EQ(form->ActiveControl(), form->Edit1);
    EXPECT_TRUE(form->Edit1->Focused());
}

TEST_F(Navpoints, TheEditedLineShowsBlackOnWhiteWithItsCursorCharacterInverted) {
    TEditLatLongListBox& pos = *form->EditLatLongList;
    constexpr int Top = 120; // clear of the status labels
    form->PanelEditNavPoint->SetBounds(0, Top, 248, 60);
    pos.SetEditLine(TEditLatLongListBox::elLongitude);
    pos.CursorPos = 1;
    TBitmap shot;
    form->RenderClient(shot);
    shot.SaveToPng((ShotFolder / "cockpit-position-entry.png").string());

    // Beside the text (left margin, far right) a line shows its background;
    // the cursor cell is mostly background of the other colour.
    const int cursorWidth = pos.Canvas()->TextWidth(pos.Items()[2].substr(0, 1));
    auto background = [&](int item, TColor colour) {
        const int y = Top + pos.ItemRect(item).Top + 1;
        return CountInRow(shot, y, 0, 2, colour) == 2 &&
               CountInRow(shot, y, 200, 240, colour) == 40;
    };
    auto cursorCell = [&](int item, TColor colour) {
        const TRect r = pos.ItemRect(item);
        int n = 0;
        for (int y = Top + r.Top; y < Top + r.Bottom; ++y)
            n += CountInRow(shot, y, 2, 2 + cursorWidth, colour);
        return n * 2 > cursorWidth * r.Height();
    };
    EXPECT_TRUE(background(0, clBlack)) << "other lines white on black";
    EXPECT_TRUE(background(2, clWhite)) << "the edited line black on white";
    EXPECT_TRUE(cursorCell(2, clBlack)) << "its cursor character inverted";

    // On the format line there is no cursor.
    pos.SetEditLine(TEditLatLongListBox::elFormat);
    form->RenderClient(shot);
    EXPECT_TRUE(background(0, clWhite));
    EXPECT_TRUE(cursorCell(0, clWhite));
}
