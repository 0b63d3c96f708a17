#pragma once

#include "platform/gui/TNativeControl.h"

// A radio button: checking one unchecks the radio buttons with the same
// parent. Becoming checked fires OnClick.
class TRadioButton : public TNativeControl {
public:
    explicit TRadioButton(TComponent* owner);

    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    void SetCaption(std::string caption) override;
    void KeyPress(char& key) override;

private:
    bool checked_ = false;
};
