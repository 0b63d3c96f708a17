#pragma once

#include "platform/gui/TWinControl.h"

#include <memory>

// A control shown by a toolkit widget placed over its form's surface
// (edits, buttons, check boxes, combo boxes, date pickers). Keys typed into it
// still go through the form (key preview) and the control's key events; the
// control itself edits its text, so tests that deliver keys get the same
// result as a person typing.
class TNativeControl : public TWinControl {
public:
    explicit TNativeControl(TComponent* owner);
    ~TNativeControl() override;

    QWidget* NativeWidget() const override;
    void SetColor(TColor color) override;

protected:
    // Takes the widget (made by the subclass, without a parent).
    void SetWidget(QWidget* widget);
    void FontChanged() override;

private:
    struct Holder;
    std::unique_ptr<Holder> holder_;
};
