/*
 * Wraps a toolkit radio button whose grouping is done by the layer: checking one unchecks every
 * other radio button under the same parent control. A click or Space goes through SetChecked,
 * which fires Click only on the change to checked.
 */
#include "platform/gui/TRadioButton.h"

#include "platform/gui/NativeBridge.h"
#include "platform/gui/QtGlue.h"

#include <QRadioButton>

TRadioButton::TRadioButton(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TBridge<QRadioButton>(this); // held by TNativeControl
    w->setAutoExclusive(false); // groups follow the layer's parents, not the toolkit's
    QObject::connect(w, &QRadioButton::clicked, [this](bool) { SetChecked(true); });
    SetWidget(w);
    SetColor(clBtnFace);
    SetBounds(0, 0, 113, 17);
}

void TRadioButton::SetChecked(bool checked) {
    // The widget is updated before the early return, so it shows the requested state even when
    // checked_ already matches.
    static_cast<QRadioButton*>(NativeWidget())->setChecked(checked);
    if (checked == checked_)
        return;
    checked_ = checked;
    if (!checked)
        return;
    // Siblings are unchecked through SetChecked(false), which returns before this loop, so the
    // unchecking neither recurses nor fires their OnClick.
    if (TWinControl* parent = Parent())
        for (int i = 0; i < parent->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(parent->Controls(i));
                other && other != this)
                other->SetChecked(false);
    Click();
}

void TRadioButton::SetCaption(std::string caption) {
    static_cast<QRadioButton*>(NativeWidget())->setText(qtglue::ToQString(caption));
    TNativeControl::SetCaption(std::move(caption));
}

void TRadioButton::KeyPress(char& key) {
    TNativeControl::KeyPress(key);
    // Space checks the button.
    if (key == ' ')
        SetChecked(true);
}
