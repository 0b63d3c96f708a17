#pragma once

#include "platform/gui/TNativeControl.h"

// A one-line text edit. Typed characters (KeyPress), Backspace, Delete and the
// cursor keys edit the text at the cursor; every change of the text, typed or
// set, fires OnChange.
class TEdit : public TNativeControl {
public:
    explicit TEdit(TComponent* owner);

    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override;
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length) { maxLength_ = length; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    int SelStart() const { return cursor_; }
    void SetSelStart(int pos);

    TNotifyEvent OnChange;

    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char& key) override;

protected:
    // Shows `display` with the cursor at `cursor`.
    void ShowText(const std::string& display, int cursor);
    void Changed();

    std::string text_;
    int cursor_ = 0;

private:
    int maxLength_ = 0;
    bool readOnly_ = false;
};
