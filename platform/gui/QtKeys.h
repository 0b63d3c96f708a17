#pragma once

// Translation of toolkit key and mouse events to Windows codes. Internal to platform/gui.

#include "platform/gui/ControlTypes.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace qtkeys {

// The virtual-key code of a key event (0 for keys without one). Keypad keys
// give VK_NUMPAD0..9 with NumLock on and the cursor keys (VK_CLEAR for 5) off.
WORD VirtualKeyOf(const QKeyEvent& event);
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// The character a key event types, as Windows-1252 (-1 for none).
int CharOf(const QKeyEvent& event);
TMouseButton ButtonOf(Qt::MouseButton button);

} // namespace qtkeys
