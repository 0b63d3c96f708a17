#pragma once

#include "platform/gui/ControlTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TForm;

// Keyboard input of the GUI: key presses reach the active form (the modal
// form while one runs) as key-down, key-press (for keys that type a
// character) and key-up events with Windows virtual-key codes.
//
// The layer makes key repeat itself rather than taking the system's: a held
// key repeats its key-down (and key-press) after RepeatDelay and then every
// RepeatInterval, measured on the keyboard's clock, so tests drive repeat on a
// virtual clock by calling Poll(). Real key events and test calls go through
// the same Press and Release. Main thread only.
class TKeyboard {
public:
    TKeyboard();
    ~TKeyboard();

    // Repeat timing in milliseconds (default 500 and 33).
    void SetRepeat(int delayMs, int intervalMs);
    int RepeatDelay() const { return delayMs_; }
    int RepeatInterval() const { return intervalMs_; }
    // The Windows keyboard settings: delay 0..3 (250 to 1000 ms) and speed
    // 0..31 (about 2.5 to 30 repeats a second).
    void SetKeyboardDelay(int delay);
    void SetKeyboardSpeed(int speed);

    // The clock repeat is measured on (milliseconds); the process's current
    // clock (TClock::Current) by default, so a virtual clock drives it in tests.
    void SetClock(std::function<int64_t()> nowMs);

    // A key goes down: key-down, then key-press with `ch` (or the character
    // the key types when ch is -1). `target` defaults to the active form.
    void Press(WORD key, TShiftState shift = 0, TForm* target = nullptr, int ch = -1);
    void Release(WORD key, TShiftState shift = 0, TForm* target = nullptr);
    // Presses and releases the keys that type `text`.
    void Type(const std::string& text, TForm* target = nullptr);
    // Delivers the repeats that are due.
    void Poll();
    WORD HeldKey() const { return held_; }
    // Forgets a form that is going away.
    void FormGone(TForm* form);

    // The form keys go to when none is named.
    static TForm* TargetForm();
    // The character a key types (VK_RETURN gives '\r'); -1 when none.
    static int CharForKey(WORD key, TShiftState shift);

private:
    struct Timer;
    void Deliver(TForm* form, WORD key, TShiftState shift, int ch);

    int delayMs_ = 500;
    int intervalMs_ = 33;
    std::function<int64_t()> now_;
    WORD held_ = 0;
    TShiftState heldShift_ = 0;
    int heldChar_ = -1;
    TForm* heldForm_ = nullptr;
    int64_t nextRepeat_ = 0;
    std::unique_ptr<Timer> timer_;
};
