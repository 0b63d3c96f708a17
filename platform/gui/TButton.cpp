/*
 * Wraps a Qt push button as a control. The constructor routes the button's clicked signal to
 * Click() and gives the control button colour and a 75 by 25 size. Click() hands a modal result
 * other than mrNone to the parent form, then runs the inherited click.
 */
#include "platform/gui/TButton.h"

#include "platform/gui/NativeBridge.h"
#include "platform/gui/QtGlue.h"

#include <QPushButton>

namespace {
QPushButton* Widget(const TButton* b) {
    return static_cast<QPushButton*>(b->NativeWidget());
}
} // namespace

TButton::TButton(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TBridge<QPushButton>(this); // held by TNativeControl
    QObject::connect(w, &QPushButton::clicked, [this] { Click(); });
    SetWidget(w);
    SetColor(clBtnFace);
    SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool value) {
    default_ = value;
    Widget(this)->setDefault(value);
}

// The Qt text is set before the caption is moved into the base class, because the move leaves
// `caption` unusable.
void TButton::SetCaption(std::string caption) {
    Widget(this)->setText(qtglue::ToQString(caption));
    TNativeControl::SetCaption(std::move(caption));
}

void TButton::Click() {
    if (modalResult_ != mrNone)
        if (TForm* form = ParentForm())
            form->SetModalResult(modalResult_);
    TNativeControl::Click();
}

void TButton::KeyPress(char& key) {
    TNativeControl::KeyPress(key);
    // This runs after the inherited handler, which takes `key` by reference. If a handler replaces
    // the space, no click follows.
    if (key == ' ')
        Click();
}
