#pragma once

// Toolkit widgets behind native controls: their key events go through the
// layer's keyboard, focus makes the control the form's active control, and
// mouse presses reach the control's mouse events. Internal to platform/gui.

#include "platform/gui/FormWidgets.h"
#include "platform/gui/QtKeys.h"
#include "platform/gui/TForm.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

template <class Base>
class TBridge : public Base {
public:
    explicit TBridge(TWinControl* control) : control_(control) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        formwidgets::KeyEvent(control_->ParentForm(), e, true);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        formwidgets::KeyEvent(control_->ParentForm(), e, false);
    }
    void focusInEvent(QFocusEvent* e) override {
        Base::focusInEvent(e);
        if (TForm* form = control_->ParentForm())
            form->SetActiveControl(control_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        Base::mousePressEvent(e);
        control_->MouseDown(qtkeys::ButtonOf(e->button()),
                            qtkeys::ShiftOf(e->modifiers(), e->buttons()),
                            e->position().toPoint().x(), e->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Base::mouseReleaseEvent(e);
        control_->MouseUp(qtkeys::ButtonOf(e->button()),
                          qtkeys::ShiftOf(e->modifiers(), e->buttons()),
                          e->position().toPoint().x(), e->position().toPoint().y());
    }

    TWinControl* control_;
};
