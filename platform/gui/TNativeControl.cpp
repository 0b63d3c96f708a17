/*
 * Owns the toolkit widget behind a control and keeps the widget's palette and font in step with
 * the control's Color and Font. The widget lives in Holder, which the constructor creates and the
 * subclass fills through SetWidget. Until then NativeWidget is null, and colour and font changes
 * reach only the layer.
 */
#include "platform/gui/TNativeControl.h"

#include "platform/gui/FormWidgets.h"
#include "platform/gui/QtGlue.h"

#include <QPalette>

struct TNativeControl::Holder {
    TQtOwned<QWidget> widget;
};

TNativeControl::TNativeControl(TComponent* owner)
    : TWinControl(owner), holder_(std::make_unique<Holder>()) {
    SetTabStop(true);
    SetColor(clWindow);
}

TNativeControl::~TNativeControl() {
    // The widget is destroyed first and the holder cleared afterwards, so NativeWidget returns
    // null for the rest of destruction.
    holder_->widget.reset();
    // The form must not place a widget that is gone.
    holder_.reset();
}

QWidget* TNativeControl::NativeWidget() const {
    return holder_ ? holder_->widget.get() : nullptr;
}

void TNativeControl::SetWidget(QWidget* widget) {
    holder_->widget.reset(widget);
    // The new widget starts hidden and then receives the font, colour and layout set before it
    // existed.
    widget->hide();
    FontChanged();
    SetColor(Color());
    LayoutChanged();
}

void TNativeControl::SetColor(TColor color) {
    TWinControl::SetColor(color);
    if (QWidget* w = NativeWidget()) {
        QPalette p = w->palette();
        const uint32_t rgb = qtglue::ToPixel(color);
        // Only the Base role changes, which the toolkit uses behind text entry areas.
        p.setColor(QPalette::Base, QColor::fromRgb(rgb));
        w->setPalette(p);
    }
}

void TNativeControl::FontChanged() {
    if (QWidget* w = NativeWidget()) {
        w->setFont(qtglue::ToQFont(Font()));
        QPalette p = w->palette();
        const QColor text = QColor::fromRgb(qtglue::ToPixel(Font().Color()));
        // The font colour goes to the text roles of edits, labels and buttons alike.
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        w->setPalette(p);
    }
    TWinControl::FontChanged();
}
