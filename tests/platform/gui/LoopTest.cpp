/*
 * Checks that painting, the layer's key repeat, posts from other threads and toolkit key events
 * all pass through the Application main loop. The VirtualTime fixture installs a TVirtualClock for
 * each test and puts the previous clock back afterwards, so key repeat advances only when the test
 * calls Advance. Each test then drives the loop with ProcessMessages or HandleMessage and counts
 * what reached the form's handlers. Key events are sent straight to the form's window widget to
 * check how they map to virtual keys and characters. A last test checks that the date-time picker
 * keeps its value as whole days plus a day fraction.
 */
#include "platform/app/TApplication.h"
#include "platform/gui/TDateTimePicker.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/os/TVirtualClock.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// The GUI runs inside the program's main loop: toolkit events, painting and
// the layer's key repeat are served by Application on its clock.
namespace {

// Counts each Paint call so a test can tell how many paints the loop delivered, and still passes
// the call on to TPanel so the panel draws as usual.
class CountingPanel : public TPanel {
public:
    using TPanel::TPanel;
    void Paint() override {
        ++paints;
        TPanel::Paint();
    }
    int paints = 0;
};

class VirtualTime : public ::testing::Test {
protected:
    // Keeps the clock that was current before, because TearDown must put it back once clock_ is
    // gone with the fixture.
    void SetUp() override { previous_ = TClock::SetCurrent(&clock_); }
    void TearDown() override {
        // Hands the keyboard a clock function that looks up TClock::Current on every call, so
        // after the reset it follows whichever clock is current.
        Screen().Keyboard().SetClock([] { return TClock::Current().Milliseconds(); });
        TClock::SetCurrent(previous_);
    }
    // Virtual time starts at 1000 ms and moves only when the test calls Advance.
    TVirtualClock clock_{1000};
    TClock* previous_ = nullptr;
};

} // namespace

TEST_F(VirtualTime, PaintingAndKeyRepeatRunFromTheMainLoop) {
    TForm form(nullptr);
    auto* panel = TComponent::CreateOwned<CountingPanel>(&form);
    panel->SetParent(&form);
    form.Show();
    Application->ProcessMessages();
    const int painted = panel->paints;
    EXPECT_GE(painted, 1);
    panel->Invalidate();
    panel->Invalidate(); // requests are merged into one paint
    Application->ProcessMessages();
    // Two Invalidate calls before one ProcessMessages must yield exactly one extra paint, not two.
    EXPECT_EQ(panel->paints, painted + 1);

    int downs = 0;
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { downs += key == VK_UP; };
    // The checks below fit a first repeat 500 ms after the press and further repeats every 100 ms.
    // At +450 only the press has counted (1), at +510 the first repeat has come (2), and at +610
    // the second (3).
    Screen().Keyboard().SetRepeat(500, 100);
    Screen().Keyboard().Press(VK_UP, 0, &form);
    clock_.Advance(450);
    Application->ProcessMessages();
    EXPECT_EQ(downs, 1);
    clock_.Advance(60);
    Application->ProcessMessages();
    EXPECT_EQ(downs, 2);
    clock_.Advance(100);
    Application->ProcessMessages();
    EXPECT_EQ(downs, 3);
    // After the release no repeat may fire, even a full second later, so the count stays at 3.
    Screen().Keyboard().Release(VK_UP, 0, &form);
    clock_.Advance(1000);
    Application->ProcessMessages();
    EXPECT_EQ(downs, 3);
}

// The posted function runs when a HandleMessage call picks it up. The test can only end if the
// post wakes a HandleMessage that is blocked waiting in the toolkit pump.
TEST(Loop, PostFromAnotherThreadWakesTheToolkitWait) {
    TForm form(nullptr); // starts the toolkit and its pump
    ASSERT_NE(Application->EventPump(), nullptr);
    std::atomic<bool> ran{false};
    std::thread worker([&] { Application->Post([&] { ran = true; }); });
    while (!ran)
        Application->HandleMessage(); // blocks in the pump until the post wakes it
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(Loop, ToolkitKeyEventsArriveAsVirtualKeys) {
    TForm form(nullptr);
    form.Show();
    std::vector<int> keys;
    std::vector<char> chars;
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState shift) {
        // Puts the shift state in bits 16 and up, so the key and its modifiers compare as a single
        // int.
        keys.push_back(key | (shift << 16));
    };
    form.OnKeyPress = [&](TObject*, char& key) { chars.push_back(key); };
    QWidget* window = form.WindowWidget();
    // Sends a press and then a release straight to the form's window, bypassing the system queue.
    // Only the press carries the repeat flag.
    auto send = [&](int key, Qt::KeyboardModifiers mods, const QString& text, bool repeat = false) {
        QKeyEvent down(QEvent::KeyPress, key, mods, text, repeat);
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(window, &up);
    };
    send(Qt::Key_8, Qt::KeypadModifier, "8");    // NumLock on
    send(Qt::Key_Up, Qt::KeypadModifier, "");    // NumLock off
    send(Qt::Key_Clear, Qt::KeypadModifier, ""); // keypad 5, NumLock off
    send(Qt::Key_Enter, Qt::KeypadModifier, "\r");
    send(Qt::Key_Delete, Qt::NoModifier, "");
    send(Qt::Key_W, Qt::ShiftModifier, "W");
    send(Qt::Key_D, Qt::ControlModifier, "\x04");
    send(Qt::Key_R, Qt::NoModifier, "r", true); // the system's repeat is ignored
    // Eight presses give seven KeyDowns because the auto-repeated R is dropped. Keypad keys follow
    // the Qt key rather than the keypad flag: 8 gives VK_NUMPAD8 while Up gives VK_UP.
    EXPECT_EQ(keys, (std::vector<int>{VK_NUMPAD8, VK_UP, VK_CLEAR, VK_RETURN, VK_DELETE,
                                      'W' | (static_cast<int>(ssShift) << 16),
                                      'D' | (static_cast<int>(ssCtrl) << 16)}));
    // Only presses that carry text produce a KeyPress, so Up, Clear and Delete add no character;
    // the repeated r is dropped as well.
    EXPECT_EQ(chars, (std::vector<char>{'8', '\r', 'W', '\x04'}));
}

// 36526.75 splits into the date part 36526 and the time part 0.75, which is 18 of 24 hours.
// Switching Kind to time-only must still return the full value.
TEST(Loop, DateTimePickerKeepsDaysSince1899) {
    TForm form(nullptr);
    auto* picker = TComponent::CreateOwned<TDateTimePicker>(&form);
    picker->SetParent(&form);
    picker->SetDateTime(36526.75); // 1 Jan 2000 18:00
    EXPECT_DOUBLE_EQ(picker->Date(), 36526.0);
    EXPECT_DOUBLE_EQ(picker->Time(), 0.75);
    picker->SetKind(dtkTime);
    EXPECT_DOUBLE_EQ(picker->DateTime(), 36526.75);
}
