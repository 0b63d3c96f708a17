/*
 * Turns key presses into key-down, key-press and key-up calls on a form, and makes key repeat
 * itself. Press records the held key, its shift state, character and form, then enables a 10 ms
 * timer whose Poll delivers the repeats that are due on the keyboard's clock. Release stops repeat
 * only for the held key, and FormGone drops a disappearing form so that Poll stops delivering to
 * it. Type splits text into pairs of Press and Release calls.
 */
#include "platform/gui/TKeyboard.h"

#include "platform/app/TTimer.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/os/TClock.h"

#include <algorithm>

// Polls for repeats from the main loop while a key is held.
struct TKeyboard::Timer {
    TTimer timer{nullptr};
};

TKeyboard::TKeyboard() {
    now_ = [] { return TClock::Current().Milliseconds(); };
}

TKeyboard::~TKeyboard() = default;

void TKeyboard::SetRepeat(int delayMs, int intervalMs) {
    delayMs_ = std::max(1, delayMs);
    intervalMs_ = std::max(1, intervalMs);
}

void TKeyboard::SetKeyboardDelay(int delay) {
    // Delay 0..3 maps to 250..1000 ms in steps of 250, so 2 gives 750.
    delayMs_ = (std::clamp(delay, 0, 3) + 1) * 250;
}

void TKeyboard::SetKeyboardSpeed(int speed) {
    // The rate runs linearly from 2.5 to 30 repeats a second: speed 31 gives 1000/30 rounded,
    // which is 33 ms, and speed 0 gives 400 ms.
    const double perSecond = 2.5 + std::clamp(speed, 0, 31) * (27.5 / 31.0);
    intervalMs_ = static_cast<int>(1000.0 / perSecond + 0.5);
}

void TKeyboard::SetClock(std::function<int64_t()> nowMs) {
    now_ = std::move(nowMs);
}

TForm* TKeyboard::TargetForm() {
    TScreen& screen = Screen();
    if (TForm* modal = screen.ModalForm())
        return modal;
    if (TForm* active = screen.ActiveForm())
        return active;
    return screen.MainForm();
}

int TKeyboard::CharForKey(WORD key, TShiftState shift) {
    // Ctrl or Alt combinations type no character. With Shift, digits and the '.' and '-' keys also
    // give -1. 190 and 189 are the codes Type uses for '.' and '-'.
    if (shift & (ssCtrl | ssAlt))
        return -1;
    const bool upper = shift & ssShift;
    if (key >= 'A' && key <= 'Z')
        return upper ? key : key + ('a' - 'A');
    if (key >= '0' && key <= '9' && !upper)
        return key;
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return '0' + (key - VK_NUMPAD0);
    switch (key) {
    case VK_RETURN:
        return '\r';
    case VK_SPACE:
        return ' ';
    case VK_BACK:
        return 8;
    case VK_ESCAPE:
        return 27;
    case VK_DECIMAL:
    case 190:
        return upper ? -1 : '.';
    case VK_SUBTRACT:
    case 189:
        return upper ? -1 : '-';
    default:
        return -1;
    }
}

void TKeyboard::Deliver(TForm* form, WORD key, TShiftState shift, int ch) {
    // A true result means the form took the key as a dialog key, so its character is not
    // delivered.
    const bool suppressChar = form->DispatchKeyDown(key, shift);
    if (ch >= 0 && !suppressChar)
        form->DispatchKeyPress(static_cast<char>(ch));
}

void TKeyboard::Press(WORD key, TShiftState shift, TForm* target, int ch) {
    TForm* form = target ? target : TargetForm();
    if (!form)
        return;
    if (ch < 0)
        ch = CharForKey(key, shift);
    held_ = key;
    heldShift_ = shift;
    heldChar_ = ch;
    heldForm_ = form;
    // Repeat starts only after the delay; pressing another key restarts the timing and makes that
    // key the held one.
    nextRepeat_ = now_() + delayMs_;
    if (!timer_) {
        timer_ = std::make_unique<Timer>();
        // The timer is created once, on the first press, and only polls. Repeat timing comes from
        // now_, so the 10 ms interval only sets how often due repeats are looked for.
        timer_->timer.SetInterval(10);
        timer_->timer.OnTimer = [this](TObject*) { Poll(); };
    }
    timer_->timer.SetEnabled(true);
    Deliver(form, key, shift, ch);
}

void TKeyboard::Release(WORD key, TShiftState shift, TForm* target) {
    // Without a target, the key-up for the held key goes to the form that got its key-down, even
    // if another form has become active since.
    TForm* form = target ? target : (key == held_ && heldForm_ ? heldForm_ : TargetForm());
    if (key == held_) {
        held_ = 0;
        heldForm_ = nullptr;
        if (timer_)
            timer_->timer.SetEnabled(false);
    }
    if (form)
        form->DispatchKeyUp(key, shift);
}

void TKeyboard::Type(const std::string& text, TForm* target) {
    for (char c : text) {
        const auto uc = static_cast<unsigned char>(c);
        WORD key = 0;
        TShiftState shift = 0;
        if (uc >= 'a' && uc <= 'z')
            key = static_cast<WORD>(uc - 'a' + 'A');
        else if (uc >= 'A' && uc <= 'Z') {
            key = uc;
            shift = ssShift;
        } else if (uc >= '0' && uc <= '9')
            key = uc;
        else if (uc == ' ')
            key = VK_SPACE;
        else if (uc == '\r')
            key = VK_RETURN;
        else if (uc == '.')
            key = 190;
        else if (uc == '-')
            key = 189;
        // The character itself is passed as ch, so a character with no key code (key 0) still
        // arrives as a key-press.
        Press(key, shift, target, uc);
        Release(key, shift, target);
    }
}

void TKeyboard::Poll() {
    if (!held_ || !heldForm_)
        return;
    const int64_t now = now_();
    // A clock that jumped far ahead does not flood the form.
    for (int n = 0; n < 100 && held_ && now >= nextRepeat_; ++n) {
        nextRepeat_ += intervalMs_;
        Deliver(heldForm_, held_, heldShift_, heldChar_);
    }
}

void TKeyboard::FormGone(TForm* form) {
    if (heldForm_ == form) {
        held_ = 0;
        heldForm_ = nullptr;
    }
}
