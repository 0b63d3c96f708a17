/*
 * Wraps a toolkit check box. The widget's clicked signal feeds SetChecked, which mirrors the state
 * back to the widget and calls Click only when the stored state really changes, so changes made by
 * code and by the user both reach OnClick once.
 */
#include "platform/gui/TCheckBox.h"

#include "platform/gui/NativeBridge.h"
#include "platform/gui/QtGlue.h"

#include <QCheckBox>

TCheckBox::TCheckBox(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TBridge<QCheckBox>(this); // held by TNativeControl
    QObject::connect(w, &QCheckBox::clicked, [this](bool on) { SetChecked(on); });
    SetWidget(w);
    SetColor(clBtnFace);
    SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetChecked(bool checked) {
    // The widget is updated before the equality test, so a call with the current value still
    // resyncs it without firing Click.
    static_cast<QCheckBox*>(NativeWidget())->setChecked(checked);
    if (checked == checked_)
        return;
    checked_ = checked;
    Click();
}

void TCheckBox::SetCaption(std::string caption) {
    static_cast<QCheckBox*>(NativeWidget())->setText(qtglue::ToQString(caption));
    TNativeControl::SetCaption(std::move(caption));
}

void TCheckBox::KeyPress(char& key) {
    // Space toggles only after the base handler has run, so a handler that sets the key to 0 stops
    // the toggle.
    TNativeControl::KeyPress(key);
    if (key == ' ')
        Toggle();
}
