/*
 * Drives the warning form that ShowMessageFmt fills: its text under a banner, its rendered look,
 * its timed hide through the master timer's kill-message slot, its growth for tall messages, and
 * key forwarding. The fixture puts a GPS clock and a master timer on globals, creates the form and
 * counts its hide-message and timed-hide events. Tick advances the test clock 100 ms at a time and
 * ticks the timer after each step, so visibility can be checked at exact times. A last test fits a
 * bare form around its visible labels.
 */
#include "CoreFixture.h"
#include "core/FitFormToControls.h"
#include "core/OperatorText.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMemo.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QImage>

namespace {

class WarningFormTest : public CoreTest {
protected:
    WarningFormTest() {
        // Messages need a GPS clock on globals, and the timed hide needs the master timer.
        globals->GPSClock = &gps;
        globals->MasterTimer = &timer;
        form = std::make_unique<TFormWarning>(nullptr);
        form->OnHideMessage = [this](TObject*) { ++hideMessages; };
        form->OnTimedHide = [this](TObject*) { ++timedHides; };
    }
    // The form is destroyed in the destructor body, before the base fixture's teardown runs.
    ~WarningFormTest() override { form.reset(); }

    // The idle cycle's master-timer tick, every 100 ms for `ms`.
    void Tick(int64_t ms) {
        // Ticks in whole 100 ms steps, so 50 ms still ticks once and 2550 ms ticks 26 times.
        for (int64_t t = 0; t < ms; t += 100) {
            clock.Advance(100);
            timer.Tick();
        }
    }

    TGPSClock gps;
    // Built over the fixture's GPS clock, which is declared first so it exists when the timer is
    // constructed.
    TMasterTimer timer{nullptr, gps};
    std::unique_ptr<TFormWarning> form;
    int hideMessages = 0;
    int timedHides = 0;
};

TEST_F(WarningFormTest, AMessageShowsUnderTheBannerAndHidesAfter2500Ms) {
    ShowMessageFmt("Fetching Pilot Settings from DB (%d)", 3);
    ASSERT_TRUE(form->Visible());
    // The memo holds a blank line, the banner line, another blank line, then the message.
    EXPECT_EQ(form->MemoProcess->Text(),
              "\r\nKestrix\r\n\r\nFetching Pilot Settings from DB (3)\r\n");

    const PxTestFolder folder;
    const std::string png = folder.File("warning-form.png");
    form->SaveToPng(png);
    // The image must be 427 by 273 pixels, over half of it lime background, with more than 200
    // black pixels.
    QImage shot(QString::fromStdString(png));
    ASSERT_EQ(shot.width(), 427);
    ASSERT_EQ(shot.height(), 273);
    int lime = 0, ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // Alpha is masked off, so only the colour is compared.
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            lime += p == 0x00FF00;
            ink += p == 0x000000;
        }
    EXPECT_GT(lime, 427 * 273 / 2) << png;
    EXPECT_GT(ink, 200) << "the banner and the message are drawn: " << png;

    // At 2500 ms the form still shows. The tick at 2600 hides it once, raising both events, and
    // leaves the kill-message slot disabled and idle.
    Tick(2500);
    EXPECT_TRUE(form->Visible()) << "still within its 2500 ms";
    Tick(100);
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(hideMessages, 1);
    EXPECT_EQ(timedHides, 1);
    EXPECT_FALSE(timer.GetSlotEnabled(TMasterTimer::KillMessageSlot));
    EXPECT_FALSE(timer.GetSlotBusy(TMasterTimer::KillMessageSlot));
}

// A message taller than the window grows it, within the room it is given, to
// show every line in the memo's font instead of shrinking the text; the next
// message starts from the window's own size, and without a room nothing grows.
TEST_F(WarningFormTest, ATallMessageGrowsTheWindowWithinItsRoom) {
    // Placed inside the room at top 320 with a bottom of 430, so growth has space both above and
    // below, within 240 to 480.
    const TRect placed = Bounds(100, 320, 215, 110);
    form->SetBounds(placed.Left, placed.Top, placed.Width(), placed.Height());
    form->MemoProcess->Font().SetSize(12);
    form->RoomToGrow = Rect(0, 240, 320, 480);
    const std::string question = "KESTRIX\r\nAre you sure you want to QUIT?\r\nHit the QUIT button "
                                 "one more\r\ntime to confirm.  Any other button\r\nCANCELS "
                                 "QUIT\r\n";
    ShowMessageFmt("%s", question);
    // Only the height changes; the top may move, but the form stays between 240 and 480.
    EXPECT_EQ(form->Left(), placed.Left);
    EXPECT_EQ(form->Width(), placed.Width());
    EXPECT_GT(form->Height(), placed.Height());
    EXPECT_GE(form->Top(), 240);
    EXPECT_LE(form->Top() + form->Height(), 480);
    TMemo& memo = *form->MemoProcess;
    EXPECT_LE(memo.ContentHeight(memo.Width()), memo.Height()) << "every line in its font";
    EXPECT_EQ(memo.Font().Size(), 12);

    // A short message goes back to exactly the placed bounds.
    ShowMessageFmt("%s", "Bag Number: 101 is Placed");
    EXPECT_EQ(form->BoundsRect(), placed);

    // An empty room stops any growth.
    form->RoomToGrow = {};
    ShowMessageFmt("%s", question);
    EXPECT_EQ(form->BoundsRect(), placed);
}

TEST_F(WarningFormTest, StayOpenForHoldsTheMessageLonger) {
    ShowMessageFmt("%s", "Resetting Receiver");
    // Lengthens this message's time to 8000 ms; the window hides on the tick after that.
    form->StayOpenFor(8000);
    Tick(8000);
    EXPECT_TRUE(form->Visible());
    Tick(100);
    EXPECT_FALSE(form->Visible());

    // Back at the normal time, a second message at 2000 ms restarts the count, so at 4000 ms the
    // form still shows the second text.
    ShowMessageFmt("first");
    Tick(2000);
    ShowMessageFmt("second"); // a new message restarts the time
    Tick(2000);
    EXPECT_TRUE(form->Visible());
    EXPECT_NE(form->MemoProcess->Text().find("second"), std::string::npos);
}

TEST_F(WarningFormTest, AnEmptyMessageHidesWithoutTheTimedHideAndBadFormatsShowGoofed) {
    // A %d given a string shows a text containing "goofed" instead of throwing.
    ShowMessageFmt("%d apples", "three");
    EXPECT_NE(form->MemoProcess->Text().find("goofed"), std::string::npos);
    // An empty message hides the form at once, raising the hide-message event but not the timed
    // hide.
    ShowMessageFmt("");
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(hideMessages, 1);
    EXPECT_EQ(timedHides, 0);
}

TEST_F(WarningFormTest, MessagesBeforeTheClockExistsAreDropped) {
    // With no GPS clock the message is dropped, and the memo keeps its initial text.
    globals->GPSClock = nullptr;
    ShowMessageFmt("too early");
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->MemoProcess->Text(), "MemoProcess\r\n");
}

TEST_F(WarningFormTest, KeysAreForwardedToTheCockpit) {
    WORD got = 0;
    form->OnKeyDownForward = [&](TObject*, WORD& key, TShiftState) { got = key; };
    form->Show();
    // Key 13 reaches the handler unchanged.
    form->DispatchKeyDown(13, 0);
    EXPECT_EQ(got, 13);
}

TEST_F(WarningFormTest, AFormIsFittedAroundItsVisibleControls) {
    TForm fitted(nullptr);
    auto* a = TComponent::CreateOwned<TLabel>(&fitted);
    a->SetParent(&fitted);
    a->SetAutoSize(false);
    a->SetBounds(8, 12, 100, 20);
    auto* b = TComponent::CreateOwned<TLabel>(&fitted);
    b->SetParent(&fitted);
    b->SetAutoSize(false);
    b->SetBounds(150, 40, 50, 30); // right edge 200
    auto* hidden = TComponent::CreateOwned<TLabel>(&fitted);
    hidden->SetParent(&fitted);
    hidden->SetAutoSize(false);
    hidden->SetBounds(300, 300, 10, 10);
    hidden->Hide();
    // The hidden label at 300,300 is left out; otherwise the client area would reach 310 in both
    // directions.
    FitFormToControls(fitted);
    EXPECT_EQ(fitted.ClientWidth(), 218);
    EXPECT_EQ(fitted.ClientHeight(), 70 + 12 + 10);
}

} // namespace
