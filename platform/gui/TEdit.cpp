/*
 * A line edit whose text and cursor live in text_ and cursor_; the toolkit widget only displays
 * them through ShowText. Keys delivered through KeyDown and KeyPress edit text_ directly. Each
 * text change goes through Changed, which copies the text into the caption and fires OnChange.
 */
#include "platform/gui/TEdit.h"

#include "platform/gui/NativeBridge.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/VirtualKeys.h"

#include <QLineEdit>

TEdit::TEdit(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TBridge<QLineEdit>(this); // held by TNativeControl
    w->setContextMenuPolicy(Qt::NoContextMenu);
    SetWidget(w);
    SetBounds(0, 0, 121, 21);
}

void TEdit::ShowText(const std::string& display, int cursor) {
    auto* w = static_cast<QLineEdit*>(NativeWidget());
    w->setText(qtglue::ToQString(display));
    w->setCursorPosition(cursor);
}

void TEdit::Changed() {
    // Calls the base SetCaption directly, keeping the caption equal to the text.
    TNativeControl::SetCaption(text_);
    if (OnChange)
        OnChange(this);
}

void TEdit::SetText(const std::string& text) {
    // Setting the same text does nothing and fires nothing; a new text puts the cursor at its end.
    if (text == text_)
        return;
    text_ = text;
    cursor_ = static_cast<int>(text_.size());
    ShowText(text_, cursor_);
    Changed();
}

void TEdit::SetReadOnly(bool value) {
    readOnly_ = value;
    static_cast<QLineEdit*>(NativeWidget())->setReadOnly(value);
}

void TEdit::SetSelStart(int pos) {
    // Clamps to 0..length, so 9 on a 4-character text gives 4. Left and Right rely on this at the
    // ends.
    cursor_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
    ShowText(text_, cursor_);
}

void TEdit::KeyDown(WORD& key, TShiftState shift) {
    TNativeControl::KeyDown(key, shift);
    const int size = static_cast<int>(text_.size());
    switch (key) {
    case VK_LEFT:
        SetSelStart(cursor_ - 1);
        break;
    case VK_RIGHT:
        SetSelStart(cursor_ + 1);
        break;
    case VK_HOME:
        SetSelStart(0);
        break;
    case VK_END:
        SetSelStart(size);
        break;
    case VK_DELETE:
        // Delete removes the character after the cursor, and the cursor stays where it is.
        if (!readOnly_ && cursor_ < size) {
            text_.erase(static_cast<size_t>(cursor_), 1);
            ShowText(text_, cursor_);
            Changed();
        }
        break;
    default:
        break;
    }
}

void TEdit::KeyPress(char& key) {
    // The base handler runs first and may set the key to 0 to swallow it.
    TNativeControl::KeyPress(key);
    if (readOnly_ || key == 0)
        return;
    // 8 is Backspace: it removes the character before the cursor and moves the cursor back one.
    if (key == 8) {
        if (cursor_ > 0) {
            text_.erase(static_cast<size_t>(--cursor_), 1);
            ShowText(text_, cursor_);
            Changed();
        }
        return;
    }
    // Other control characters are ignored.
    if (static_cast<unsigned char>(key) < 32)
        return;
    // MaxLength 0 means no limit. At the limit typed characters are dropped; SetText is not
    // limited.
    if (maxLength_ > 0 && static_cast<int>(text_.size()) >= maxLength_)
        return;
    text_.insert(static_cast<size_t>(cursor_++), 1, key);
    ShowText(text_, cursor_);
    Changed();
}
