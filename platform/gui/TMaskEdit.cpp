/*
 * Adds mask editing to a plain edit. With a mask set, cells_ holds one character per mask
 * position, with '\0' for an empty input position. The mask turns the cells into the stored Text
 * and the displayed EditText. The key handlers move cursor_ among input positions and fill or
 * empty cells. Show then sends the result to the widget and caches Text in text_. Without a mask,
 * every call falls through to TEdit.
 */
#include "platform/gui/TMaskEdit.h"

#include "platform/gui/VirtualKeys.h"

void TMaskEdit::SetEditMask(const std::string& mask) {
    // The text is read before the mask is replaced. It is then parsed into the new mask's cells,
    // or handed back to the plain edit when the mask is cleared.
    const std::string text = Text();
    maskText_ = mask;
    mask_ = TEditMask(mask);
    if (IsMasked()) {
        cells_ = mask_.Parse(text);
        cursor_ = mask_.NextInput(0);
        Show();
    } else {
        TEdit::SetText(text);
    }
}

std::string TMaskEdit::EditText() const {
    return IsMasked() ? mask_.EditText(cells_) : text_;
}

std::string TMaskEdit::Text() const {
    return IsMasked() ? mask_.Text(cells_) : text_;
}

void TMaskEdit::Show() {
    text_ = mask_.Text(cells_);
    ShowText(mask_.EditText(cells_), cursor_);
}

void TMaskEdit::SetText(const std::string& text) {
    if (!IsMasked()) {
        TEdit::SetText(text);
        return;
    }
    // Changed fires only when the masked text really differs, so setting the same value again
    // stays silent.
    const std::string before = Text();
    cells_ = mask_.Parse(text);
    cursor_ = mask_.NextInput(0);
    Show();
    if (Text() != before)
        Changed();
}

void TMaskEdit::KeyDown(WORD& key, TShiftState shift) {
    if (!IsMasked()) {
        TEdit::KeyDown(key, shift);
        return;
    }
    // Skips TEdit's key handling and calls the base one, so only the cases below move the cursor
    // or change cells.
    TNativeControl::KeyDown(key, shift);
    switch (key) {
    case VK_LEFT: {
        const int p = mask_.PrevInput(cursor_);
        if (p >= 0)
            cursor_ = p;
        break;
    }
    case VK_RIGHT:
        // Steps one past the cursor, clamped to the mask length, and then on to the next input
        // position.
        cursor_ = mask_.NextInput(std::min(cursor_ + 1, mask_.Length()));
        break;
    case VK_HOME:
        cursor_ = mask_.NextInput(0);
        break;
    case VK_END:
        cursor_ = mask_.Length();
        break;
    case VK_DELETE:
        // Delete empties the cell under the cursor without moving it. Literal positions and the
        // end position are left alone.
        if (!ReadOnly() && cursor_ < mask_.Length() && !mask_.IsLiteral(cursor_)) {
            cells_[cursor_] = '\0';
            Show();
            Changed();
        }
        return;
    default:
        return;
    }
    Show();
}

void TMaskEdit::KeyPress(char& key) {
    if (!IsMasked()) {
        TEdit::KeyPress(key);
        return;
    }
    TNativeControl::KeyPress(key);
    if (ReadOnly() || key == 0)
        return;
    // Backspace (8) steps back to the previous input position and empties it. When there is none,
    // PrevInput is negative and nothing changes.
    if (key == 8) {
        const int p = mask_.PrevInput(cursor_);
        if (p >= 0) {
            cursor_ = p;
            cells_[p] = '\0';
            Show();
            Changed();
        }
        return;
    }
    // Other control characters are dropped.
    if (static_cast<unsigned char>(key) < 32)
        return;
    const int pos = mask_.NextInput(cursor_);
    // Accept returns the character to store at pos, or 0 when the key does not fit there.
    const char accepted = mask_.Accept(pos, key);
    if (!accepted)
        return;
    cells_[pos] = accepted;
    cursor_ = mask_.NextInput(pos + 1);
    Show();
    Changed();
}
