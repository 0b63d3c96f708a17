#pragma once

#include "platform/gui/TNativeControl.h"

// A check box. Changing Checked (by code or by the user) fires OnClick;
// Toggle() is the user's click (also Space).
class TCheckBox : public TNativeControl {
public:
    explicit TCheckBox(TComponent* owner);

    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    void Toggle() { SetChecked(!checked_); }
    void SetCaption(std::string caption) override;
    void KeyPress(char& key) override;

private:
    bool checked_ = false;
};
