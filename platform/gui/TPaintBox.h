#pragma once

#include "platform/gui/TWinControl.h"

// An area its owner draws in OnPaint, on the form's surface over whatever
// lies beneath (so NOT and XOR drawing inverts the controls under it).
class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

    TNotifyEvent OnPaint;
    void Paint() override {
        if (OnPaint)
            OnPaint(this);
    }
};
