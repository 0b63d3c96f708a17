/*
 * Translates Qt key and mouse events into the Windows-style codes that the form layer uses:
 * virtual keys, shift-state sets, Windows-1252 characters and mouse buttons. Each function maps
 * one event field and keeps no state.
 */
#include "platform/gui/QtKeys.h"

#include "platform/gui/QtGlue.h"
#include "platform/gui/VirtualKeys.h"

namespace qtkeys {

WORD VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Digit virtual keys equal their ASCII codes, so only keypad digits need an offset: Key_7 with
    // the keypad modifier gives VK_NUMPAD0 + 7, and without it gives '7'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>(keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
    // Letters always give the upper-case code; Shift is reported separately through ShiftOf.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab but is the same physical key.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_Asterisk:
        // Asterisk and plus on the main keyboard get no code, while minus, period, comma and slash
        // there map to fixed codes outside the keypad range.
        return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
        return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : 189;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : 190;
    case Qt::Key_Comma:
        return 188;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : 191;
    default:
        return 0;
    }
}

// Keyboard modifiers and the mouse buttons held at the event are merged into one set, so a handler
// sees Ctrl and the left button together.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

int CharOf(const QKeyEvent& event) {
    // Return and Enter give '\r' whatever text the event carries.
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return '\r';
    const QString text = event.text();
    if (text.isEmpty())
        return -1;
    // Only the first UTF-16 unit is typed, and one without a Windows-1252 code gives '?'. The
    // unsigned cast keeps bytes 0x80..0xFF positive, so they cannot clash with -1.
    const std::string bytes = qtglue::FromQString(text.left(1));
    return static_cast<unsigned char>(bytes[0]);
}

TMouseButton ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    // Any other button, including extra buttons, counts as the left one.
    default:
        return mbLeft;
    }
}

} // namespace qtkeys
