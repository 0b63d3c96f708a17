/*
 * Tests forms: modal loops, menus, keyboard routing and key repeat, mouse hit-testing, aligned
 * layout, message and input dialogs, ownership and MDI frames. No real display takes part: modal
 * forms are served by the screen's dialog script, whose OnNextModal handler receives the modal
 * form and must close it, and input comes through Screen().Keyboard() or the form's Dispatch
 * methods. The fixture clears the script before and after each test, so answers queued by one test
 * cannot be consumed by another.
 */
#include "platform/app/TApplication.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMainMenu.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/os/TClock.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An empty name leaves the component unnamed.
template <class T>
T* Make(TWinControl* parent, const std::string& name = "") {
    T* c = TComponent::CreateOwned<T>(parent->ParentForm());
    c->SetParent(parent);
    if (!name.empty())
        c->SetName(name);
    return c;
}

class FormTest : public ::testing::Test {
protected:
    void SetUp() override { Screen().Script().Clear(); }
    void TearDown() override { Screen().Script().Clear(); }
};

} // namespace

TEST_F(FormTest, ModalDialogWithMaskedEditIsFilledAndConfirmedByScript) {
    TForm dialog(nullptr);
    dialog.SetCaption("Entering a Geographical Point");
    dialog.SetBorderStyle(bsDialog);
    auto* lati = Make<TMaskEdit>(&dialog, "MaskEditLati");
    lati->SetEditMask("!99 Deg 99 Min 99.999 Se\\c;1;0");
    auto* ok = Make<TButton>(&dialog, "OKBtn");
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    ok->SetTop(40);
    std::vector<std::string> changes;
    lati->OnChange = [&](TObject*) { changes.push_back(lati->Text()); };

    Screen().Script().OnNextModal([&](TForm& form) {
        EXPECT_TRUE(form.Modal());
        EXPECT_EQ(Screen().ModalForm(), &form);
        // FindComponent matches names regardless of case.
        auto* edit = dynamic_cast<TMaskEdit*>(form.FindComponent("maskeditlati"));
        ASSERT_NE(edit, nullptr);
        edit->SetFocus();
        // 'x' is rejected, so "49x30" then "12345" gives nine accepted digits, which is nine
        // OnChange calls.
        Screen().Keyboard().Type("49x30"); // 'x' does not fit a digit position
        Screen().Keyboard().Type("12345");
        // Return activates the default button, whose modal result mrOk ends ShowModal.
        Screen().Keyboard().Press(VK_RETURN); // the default button closes the dialog
        Screen().Keyboard().Release(VK_RETURN);
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(lati->Text(), "49 Deg 30 Min 12.345 Sec");
    EXPECT_EQ(lati->Text().size(), 24u);
    EXPECT_EQ(changes.size(), 9u);

    // Not filled: the text leaves the empty positions out; the edit shows the blank character.
    dialog.Show();
    // Seven digits fill the degrees, the minutes and "12.3" of the seconds. The edit shows the
    // blank '0' in the two empty places, while Text leaves them out.
    lati->SetText("");
    Screen().Keyboard().Type("4930123", &dialog);
    EXPECT_EQ(lati->EditText(), "49 Deg 30 Min 12.300 Sec");
    EXPECT_EQ(lati->Text(), "49 Deg 30 Min 12.3 Sec");
    // Backspace removes the last typed digit, the '3'.
    Screen().Keyboard().Press(VK_BACK, 0, &dialog);
    EXPECT_EQ(lati->Text(), "49 Deg 30 Min 12. Sec");
}

TEST_F(FormTest, ModalLoopRunsTheMainLoopUntilCloseIsAllowed) {
    TForm form(nullptr);
    int queries = 0;
    // The first query refuses (queries becomes 1, and 1 > 1 is false); the second allows.
    form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
    TCloseAction seen = TCloseAction::caNone;
    form.OnClose = [&](TObject*, TCloseAction& action) { seen = action; };
    Screen().Script().OnNextModal([&](TForm& f) {
        f.Close(); // refused: the modal loop goes on serving the main loop
        // The posted call runs on the main loop, which the modal loop keeps serving. Because of
        // that second, allowed Close, ShowModal returns mrCancel, since no modal result was set.
        Application->Post([&] { f.Close(); });
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    // The action passed to OnClose is caHide.
    EXPECT_EQ(seen, TCloseAction::caHide);
    EXPECT_EQ(Screen().ModalForm(), nullptr);

    // Without a display and without a script nothing could close it.
    TForm other(nullptr);
    other.SetCaption("Bounds:");
    // Without a script handler a modal form could never close, so ShowModal throws and leaves the
    // form hidden with no modal form set.
    EXPECT_THROW(other.ShowModal(), EGuiScriptError);
    EXPECT_FALSE(other.Visible());
    EXPECT_EQ(Screen().ModalForm(), nullptr);
}

TEST_F(FormTest, MenuItemsAreFoundByNameCheckedAndFired) {
    TForm form(nullptr);
    auto* menu = TComponent::CreateOwned<TMainMenu>(&form);
    auto* turn = TComponent::CreateOwned<TMenuItem>(&form);
    turn->SetCaption("Max Turn Rate");
    menu->Items()->Add(turn);
    int chosen = 0;
    for (int tag : {5, 10, 15}) {
        auto* item = TComponent::CreateOwned<TMenuItem>(&form);
        item->SetName("Turn" + std::to_string(tag));
        // The caption is derived from the tag: 5 / 10.0 gives "0.500000", cut to "0.5", plus "g".
        // 10 gives "1.0g" and 15 gives "1.5g".
        item->SetCaption(std::to_string(tag / 10.0).substr(0, 3) + "g");
        item->SetTag(tag);
        item->SetRadioItem(true);
        // The item is captured by value because the loop variable ends with each pass; chosen is
        // captured by reference.
        item->OnClick = [&, item](TObject*) {
            chosen = item->Tag();
            item->SetChecked(true);
        };
        turn->Add(item);
    }
    auto* hidden = TComponent::CreateOwned<TMenuItem>(&form);
    hidden->SetCaption("Match FFID to Lines");
    hidden->SetVisible(false);
    hidden->SetEnabled(false);
    hidden->OnClick = [&](TObject*) { chosen = -1; };
    turn->Add(hidden);
    form.SetMenu(menu);
    // Setting the menu takes the menu bar's height off the client area, on top of the form's
    // frame.
    EXPECT_EQ(form.ClientHeight(), form.Height() - 20 - 27);

    auto* item10 = dynamic_cast<TMenuItem*>(form.FindComponent("Turn10"));
    auto* item15 = dynamic_cast<TMenuItem*>(form.FindComponent("TURN15"));
    ASSERT_TRUE(item10 && item15);
    item15->Click();
    // Radio items: checking 10 unchecks 15.
    item10->Click();
    EXPECT_EQ(chosen, 10);
    EXPECT_TRUE(item10->Checked());
    EXPECT_FALSE(item15->Checked());
    hidden->Click(); // disabled: nothing happens
    EXPECT_EQ(chosen, 10);
    // Find searches only the item's children and ignores case and '&'. Called on turn it cannot
    // find turn itself, but the root items can (next line).
    EXPECT_EQ(turn->Find("&max turn rate"), nullptr);
    EXPECT_EQ(menu->Items()->Find("max turn RATE"), turn);
    EXPECT_EQ(turn->Find("1.0g"), item10);

    const PxTestFolder folder;
    form.SaveToPng(folder.File("menu_form.png")); // the menu bar renders with the client area
}

TEST_F(FormTest, KeyPreviewRunsFirstAndCanSwallowKeys) {
    TForm form(nullptr);
    form.SetKeyPreview(true);
    // Key preview: the form's OnKeyDown sees each key before the focused edit, and zeroing the key
    // stops it there.
    form.Show(); // input reaches shown forms only
    auto* edit = Make<TEdit>(&form);
    edit->SetFocus();
    std::vector<std::string> seen;
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState shift) {
        seen.push_back("form " + std::to_string(key) + (shift & ssShift ? "+shift" : ""));
        if (key == VK_F1)
            key = 0;
    };
    edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
        seen.push_back("edit " + std::to_string(key));
    };
    // Zeroing the character in the form's OnKeyPress stops the edit from typing it. The key-down
    // events for 'Q' still reach both handlers.
    form.OnKeyPress = [&](TObject*, char& key) {
        if (key == 'q')
            key = 0; // swallowed before the edit types it
    };
    Screen().Keyboard().Press(VK_F1, 0, &form);
    Screen().Keyboard().Press('A', ssShift, &form);
    Screen().Keyboard().Press('Q', 0, &form);
    Screen().Keyboard().Press(VK_NUMPAD7, 0, &form);
    // F1 (112) is swallowed by the form. 'A' with Shift types "A". Q's 'q' is swallowed. Numpad 7
    // (103) types '7'.
    EXPECT_EQ(seen, (std::vector<std::string>{"form 112", "form 65+shift", "edit 65", "form 81",
                                              "edit 81", "form 103", "edit 103"}));
    EXPECT_EQ(edit->Text(), "A7");
    Screen().Keyboard().Press(VK_LEFT, 0, &form);
    // Left puts the caret before the '7', so Backspace deletes the 'A'.
    Screen().Keyboard().Press(VK_BACK, 0, &form);
    EXPECT_EQ(edit->Text(), "7");
}

TEST_F(FormTest, HeldKeysRepeatOnTheKeyboardClock) {
    TForm form(nullptr);
    int downs = 0, presses = 0, ups = 0;
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
        downs += key == VK_DOWN || key == VK_RETURN;
    };
    form.OnKeyPress = [&](TObject*, char&) { ++presses; };
    form.OnKeyUp = [&](TObject*, WORD&, TShiftState) { ++ups; };
    int64_t now = 1000;
    TKeyboard& keyboard = Screen().Keyboard();
    // An injected clock makes repeat timing exact. The keyboard is shared through Screen(), so the
    // last line of the test restores the real clock.
    keyboard.SetClock([&] { return now; });
    // The first repeat comes 500 ms after the press, and later ones every 80 ms.
    keyboard.SetRepeat(500, 80);

    keyboard.Press(VK_DOWN, 0, &form);
    EXPECT_EQ(downs, 1);
    now += 499;
    keyboard.Poll();
    EXPECT_EQ(downs, 1);
    now += 1;
    keyboard.Poll();
    // At 1500 ms the 500 ms delay has passed, which gives the first repeat.
    EXPECT_EQ(downs, 2);
    now += 80 * 3;
    keyboard.Poll();
    // 240 more ms are three 80 ms intervals, so three more repeats: 2 + 3 = 5.
    EXPECT_EQ(downs, 5);
    keyboard.Release(VK_DOWN, 0, &form);
    now += 1000;
    keyboard.Poll();
    EXPECT_EQ(downs, 5);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(presses, 0); // the arrow keys type nothing

    keyboard.Press(VK_RETURN, 0, &form); // Enter types '\r' on each repeat too
    now += 500;
    keyboard.Poll();
    // The press types one '\r' and the repeat at 500 ms types another.
    EXPECT_EQ(presses, 2);
    keyboard.Release(VK_RETURN, 0, &form);

    // The delay setting maps in steps (0 to 250 ms, 1 to 500 ms). The speed setting maps inversely
    // (0 to 400 ms, 30 to 34 ms).
    keyboard.SetKeyboardDelay(1);
    keyboard.SetKeyboardSpeed(30);
    EXPECT_EQ(keyboard.RepeatDelay(), 500);
    EXPECT_EQ(keyboard.RepeatInterval(), 34);
    keyboard.SetKeyboardDelay(0);
    keyboard.SetKeyboardSpeed(0);
    EXPECT_EQ(keyboard.RepeatDelay(), 250);
    EXPECT_EQ(keyboard.RepeatInterval(), 400);
    keyboard.SetClock([] { return TClock::Current().Milliseconds(); });
}

TEST_F(FormTest, MouseGoesToTheTopmostDrawnControlInItsCoordinates) {
    TForm form(nullptr);
    auto* panel = Make<TPanel>(&form);
    panel->SetBounds(10, 10, 100, 100);
    auto* image = Make<TImage>(panel);
    // The image is at (20,20) inside the panel at (10,10), so it covers form x and y 30..60.
    image->SetBounds(20, 20, 30, 30);
    auto* cover = Make<TPanel>(&form); // over part of the image
    cover->SetBounds(60, 60, 50, 50);
    form.Show();
    std::vector<std::string> events;
    image->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
        events.push_back("image down " + std::to_string(b) + " " + std::to_string(x) + "," +
                         std::to_string(y));
    };
    image->OnClick = [&](TObject*) { events.push_back("image click"); };
    cover->OnClick = [&](TObject*) { events.push_back("cover click"); };
    panel->OnClick = [&](TObject*) { events.push_back("panel click"); };

    // The form point (35,40) reaches the image as local (5,10). The button value 0 is mbLeft.
    form.DispatchMouseDown(mbLeft, ssLeft, 35, 40);
    // The release lands on the same control, which gives a click.
    form.DispatchMouseUp(mbLeft, 0, 36, 41);
    // The cover lies over x 60..110 and is on top, so it takes the click. It has no OnMouseDown
    // handler, so no down event is recorded.
    form.DispatchMouseDown(mbLeft, ssLeft, 65, 65); // image below the cover
    form.DispatchMouseUp(mbLeft, 0, 65, 65);
    form.DispatchMouseDown(mbRight, ssRight, 15, 15);
    form.DispatchMouseUp(mbRight, 0, 15, 15); // right button: no click
    form.DispatchMouseDown(mbLeft, ssLeft, 35, 40);
    // A release outside the control that took the press gives no click.
    form.DispatchMouseUp(mbLeft, 0, 200, 200); // released outside: no click
    EXPECT_EQ(events, (std::vector<std::string>{"image down 0 5,10", "image click", "cover click",
                                                "image down 0 5,10"}));
    image->SetVisible(false);
    // A hidden control is skipped when hit-testing, so the panel under it is found.
    EXPECT_EQ(form.ControlAtPos(35, 40), panel);
}

TEST_F(FormTest, AlignedChildrenShareTheClientArea) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    // The form's own position does not affect its children's client coordinates.
    form.SetBounds(0, 240, 320, 240);
    EXPECT_EQ(form.ClientWidth(), 320);
    auto* top = Make<TPanel>(&form);
    top->SetHeight(17);
    top->SetAlign(alTop);
    auto* bottom = Make<TPanel>(&form);
    bottom->SetHeight(20);
    bottom->SetAlign(alBottom);
    auto* client = Make<TPanel>(&form);
    client->SetBevelOuter(bvRaised);
    client->SetBevelWidth(3);
    client->SetAlign(alClient);
    auto* inner = Make<TPanel>(client);
    inner->SetAlign(alClient);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 320, 17));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 220, 320, 240));
    // Top takes 0..17 and bottom takes 220..240; the client-aligned panel gets what is left,
    // 17..220.
    EXPECT_EQ(client->BoundsRect(), Rect(0, 17, 320, 220));
    // The 3-pixel bevel insets the inner panel: 320 - 3 = 317 and 203 - 3 = 200.
    EXPECT_EQ(inner->BoundsRect(), Rect(3, 3, 317, 200));
    top->SetVisible(false);
    EXPECT_EQ(client->BoundsRect(), Rect(0, 0, 320, 220));
    form.SetBounds(0, 240, 200, 100);
    // The bottom band moves to 80..100, so client is 0..80 and inner is 3..197 by 3..77.
    EXPECT_EQ(inner->BoundsRect(), Rect(3, 3, 197, 77));
}

TEST_F(FormTest, DialogsTakeScriptedAnswers) {
    TDialogScript& script = Screen().Script();
    script.AnswerMessage(mrYes);
    // A queued answer is taken even when the box shows no such button.
    EXPECT_EQ(MessageDlg("Delete the selected base location?", mtConfirmation, mbOKCancel), mrYes);
    // No answer is left and the box has choices, so it throws; Shown still records its text.
    EXPECT_THROW(MessageDlg("Overwrite?", mtConfirmation, mbYesNoCancel), EGuiScriptError);
    ShowMessage("There are no joysticks on this machine"); // OK only: acknowledged headless
    EXPECT_EQ(script.Shown(),
              (std::vector<std::string>{"Delete the selected base location?", "Overwrite?",
                                        "There are no joysticks on this machine"}));

    script.AnswerInput("North Field");
    // nullopt stands for Cancel: InputBox then returns its default, "2000".
    script.AnswerInput(std::nullopt);
    std::string name = "old";
    EXPECT_TRUE(InputQuery("Entering New Area Name", "New Area Name:", name));
    EXPECT_EQ(name, "North Field");
    EXPECT_EQ(InputBox("Year of FFID file", "Entering Year of FFID file", "2000"), "2000");
    // Both input answers are used up, so it throws.
    EXPECT_THROW(InputBox("x", "y", "z"), EGuiScriptError);

    // A script handler answers the real dialog form by clicking its buttons.
    script.OnNextModal([](TForm& f) {
        for (int i = 0; i < f.ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(f.Components(i)); b && b->Caption() == "&No")
                b->Click();
    });
    // The handler clicks the real dialog's "&No" button, which closes the form with mrNo.
    EXPECT_EQ(MessageDlg("Save?", mtConfirmation, mbYesNoCancel), mrNo);
    // A box of no kind carries the program's title.
    Application->Title = "Kestrix Ag Simulator";
    std::string caption;
    script.OnNextModal([&](TForm& f) {
        caption = f.Caption();
        f.SetModalResult(mrOk);
    });
    ShowMessage("Done");
    // Application is global, so the title is cleared again before any check can fail.
    Application->Title.clear();
    EXPECT_EQ(caption, "Kestrix Ag Simulator");
    script.OnNextModal([](TForm& f) {
        auto* edit = dynamic_cast<TEdit*>(f.FindComponent("Edit"));
        edit->SetText("");
        // "\r" confirms the input form, as Return does.
        Screen().Keyboard().Type("Base 2\r", &f);
    });
    EXPECT_EQ(InputBox("Entering New Area Name", "New Area Name:", ""), "Base 2");
}

TEST_F(FormTest, OwnedControlsGoWithTheirForm) {
    auto form = std::make_unique<TForm>(nullptr);
    auto* panel = Make<TPanel>(form.get());
    auto* edit = Make<TEdit>(panel);
    auto* label = Make<TLabel>(panel);
    label->SetCaption("Lati:");
    EXPECT_EQ(panel->ControlCount(), 2);
    EXPECT_EQ(edit->ParentForm(), form.get());
    // Freeing the edit also takes it out of the panel's control list.
    form->FreeComponent(edit);
    EXPECT_EQ(panel->ControlCount(), 1);
    form->Show();
    EXPECT_EQ(Screen().ActiveForm(), form.get());
    // Destroying the form frees the controls it owns and clears the active form.
    form.reset(); // the panel and label go with it
    EXPECT_EQ(Screen().ActiveForm(), nullptr);
}

TEST_F(FormTest, MdiFrameHostsOneMaximizedChild) {
    // The frame must be the first form, because the child attaches to the main form when it
    // becomes an MDI child.
    ASSERT_EQ(Screen().FormCount(), 0); // the frame must be the main form
    TForm frame(nullptr);
    frame.SetFormStyle(fsMDIForm);
    frame.SetBorderStyle(bsNone);
    frame.SetBounds(0, 0, 200, 150);
    frame.SetColor(clBlack);
    TForm child(nullptr);
    child.SetColor(clWhite);
    child.SetFormStyle(fsMDIChild);
    child.SetWindowState(wsMaximized);
    EXPECT_EQ(frame.MDIChild(), &child);
    child.Show();
    frame.Show();
    // Maximised, the child fills the frame's 200x150 client area.
    EXPECT_EQ(child.WindowWidget()->geometry(), QRect(0, 0, 200, 150));
    TBitmap shot;
    frame.RenderClient(shot);
    EXPECT_EQ(shot.Canvas()->Pixel(100, 75), clWhite);
    TForm third(nullptr);
    // The frame already hosts one child, so a second one is refused.
    EXPECT_THROW(third.SetFormStyle(fsMDIChild), EInvalidOperation);
}

// A maximised child takes what the frame's bands leave and lays its own
// controls out in that: below its menu bar, its bottom band sits just above the
// frame's, with no strip of the frame between them. It goes back to its size
// when restored.
TEST_F(FormTest, AMaximizedMdiChildFillsTheRoomTheFramesBandsLeave) {
    ASSERT_EQ(Screen().FormCount(), 0);
    TForm frame(nullptr);
    frame.SetFormStyle(fsMDIForm);
    frame.SetBorderStyle(bsNone);
    frame.SetBounds(0, 0, 200, 150);
    frame.SetColor(clBlack);
    auto bottomBand = [](TForm& form, int height, TColor color) {
        auto* band = Make<TPanel>(&form);
        band->SetAlign(alBottom);
        band->SetHeight(height);
        band->SetBevelOuter(bvNone);
        band->SetColor(color);
        return band;
    };
    TPanel* status = bottomBand(frame, 20, clGreen);
    TForm child(nullptr);
    child.SetBorderStyle(bsNone);
    child.SetBounds(10, 10, 90, 60);
    child.SetColor(clWhite);
    TPanel* childStatus = bottomBand(child, 30, clRed);
    auto* menu = TComponent::CreateOwned<TMainMenu>(&child);
    auto* item = TComponent::CreateOwned<TMenuItem>(&child);
    item->SetCaption("&Control");
    menu->Items()->Add(item);
    child.SetMenu(menu);
    child.SetFormStyle(fsMDIChild);
    const TRect normal = child.BoundsRect();
    child.SetWindowState(wsMaximized);
    child.Show();
    frame.Show();

    // The frame's 20-pixel bottom band leaves 150 - 20 = 130 rows for the child.
    EXPECT_EQ(child.BoundsRect(), Rect(0, 0, 200, 130));
    EXPECT_EQ(child.WindowWidget()->geometry(), QRect(0, 0, 200, 130));
    // The band's coordinates are relative to the child's client area below its menu bar, which has
    // 110 rows; the 30-pixel band sits at 80..110.
    EXPECT_EQ(childStatus->BoundsRect(), Rect(0, 80, 200, 110)) << "under the 20-pixel menu";
    TBitmap shot;
    frame.RenderClient(shot);
    EXPECT_EQ(shot.Canvas()->Pixel(100, 50), clWhite);
    // In frame coordinates the child's band covers 100..130, so row 129 is red and row 140 is in
    // the frame's green band at 130..150.
    EXPECT_EQ(shot.Canvas()->Pixel(199, 129), clRed);
    EXPECT_EQ(shot.Canvas()->Pixel(100, 140), clGreen);

    frame.SetBounds(0, 0, 240, 180);
    EXPECT_EQ(child.BoundsRect(), Rect(0, 0, 240, 160)) << "it follows the frame";
    status->Hide();
    EXPECT_EQ(child.BoundsRect(), Rect(0, 0, 240, 180)) << "and the frame's bands";
    child.SetWindowState(wsNormal);
    EXPECT_EQ(child.BoundsRect(), normal);
}
