#pragma once

#include "platform/gui/TNativeControl.h"

// A push button. Click() sets its form's ModalResult to the button's (when not
// mrNone) and fires OnClick. Enter clicks the default button of a form (or the
// focused button), Escape its cancel button.
class TButton : public TNativeControl {
public:
    explicit TButton(TComponent* owner);

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value) { cancel_ = value; }

    void SetCaption(std::string caption) override;
    void Click() override;
    void KeyPress(char& key) override;

private:
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};
