/*
 * Wraps a toolkit combo box whose widget mirrors items_, itemIndex_ and text_. Each write to the
 * widget from code sets rebuilding_ around it, so the widget's activated signal, which goes
 * through SelectByUser to OnChange, is ignored while code changes the selection. A change to the
 * item list triggers Rebuild through the list's OnChange. The subclassed widget reports the
 * opening of the popup through DroppingDown, so OnDropDown fires before the list appears.
 */
#include "platform/gui/TComboBox.h"

#include "platform/gui/NativeBridge.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/VirtualKeys.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Widget subclass that calls DroppingDown just before the base class opens the list.
class TComboWidget : public TBridge<QComboBox> {
public:
    explicit TComboWidget(TComboBox* box) : TBridge<QComboBox>(box) {}
    void showPopup() override {
        static_cast<TComboBox*>(control_)->DroppingDown();
        QComboBox::showPopup();
    }
};

QComboBox* Widget(const TComboBox* box) {
    return static_cast<QComboBox*>(box->NativeWidget());
}

} // namespace

TComboBox::TComboBox(TComponent* owner) : TNativeControl(owner) {
    auto* w = new TComboWidget(this); // held by TNativeControl
    QObject::connect(w, qOverload<int>(&QComboBox::activated), [this](int index) {
        if (!rebuilding_)
            SelectByUser(index);
    });
    SetWidget(w);
    SetBounds(0, 0, 145, 21);
    SetStyle(csDropDown);
    items_.OnChange = [this] { Rebuild(); };
}

// Refills the widget from items_. An index past the new end drops to -1: itemIndex_ 4 becomes -1
// after the list shrinks to 3 items. For csDropDown the edit line is then rewritten from Text(),
// so it shows the stored text rather than what the refill left there.
void TComboBox::Rebuild() {
    rebuilding_ = true;
    QComboBox* w = Widget(this);
    w->clear();
    for (int i = 0; i < items_.Count(); ++i)
        w->addItem(qtglue::ToQString(items_[i]));
    if (itemIndex_ >= items_.Count())
        itemIndex_ = -1;
    w->setCurrentIndex(itemIndex_);
    if (style_ == csDropDown && w->lineEdit())
        w->lineEdit()->setText(qtglue::ToQString(Text()));
    rebuilding_ = false;
}

// Switching style toggles editability and rebuilds, so the entries and the edit line match the new
// style.
void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    Widget(this)->setEditable(style == csDropDown);
    Rebuild();
}

void TComboBox::SetItemIndex(int index) {
    // Out-of-range indexes, such as 5 with 3 items or -2, become -1 with empty text. The widget is
    // then updated under rebuilding_, so nothing fires.
    itemIndex_ = (index >= 0 && index < items_.Count()) ? index : -1;
    text_ = itemIndex_ >= 0 ? items_[itemIndex_] : std::string();
    rebuilding_ = true;
    Widget(this)->setCurrentIndex(itemIndex_);
    if (style_ == csDropDown && Widget(this)->lineEdit())
        Widget(this)->lineEdit()->setText(qtglue::ToQString(text_));
    rebuilding_ = false;
}

std::string TComboBox::Text() const {
    // A drop-down list always shows its selected entry; otherwise text_ holds whatever was set or
    // last selected.
    return style_ == csDropDownList && itemIndex_ >= 0 ? items_[itemIndex_] : text_;
}

void TComboBox::SetText(const std::string& text) {
    // Text found in Items selects that entry. For csDropDownList, text not in the list clears the
    // selection instead.
    const int index = items_.IndexOf(text);
    if (style_ == csDropDownList) {
        SetItemIndex(index);
        return;
    }
    // SetItemIndex resets text_ to the entry or to empty, so the given text is stored after it.
    SetItemIndex(index);
    text_ = text;
    if (Widget(this)->lineEdit())
        Widget(this)->lineEdit()->setText(qtglue::ToQString(text));
}

void TComboBox::DroppingDown() {
    if (OnDropDown)
        OnDropDown(this);
}

// Only a windowed host opens the real list; otherwise only OnDropDown fires. The qualified base
// showPopup call skips the override, so DroppingDown does not fire twice.
void TComboBox::DropDown() {
    DroppingDown();
    if (TGuiHost::Windowed())
        Widget(this)->QComboBox::showPopup();
}

void TComboBox::SelectByUser(int index) {
    SetItemIndex(index);
    if (OnChange)
        OnChange(this);
}

void TComboBox::KeyDown(WORD& key, TShiftState shift) {
    TNativeControl::KeyDown(key, shift);
    // Up and Down move one entry and stop at the ends. With no selection (-1), Down picks entry 0
    // and Up does nothing.
    if (key == VK_DOWN && itemIndex_ + 1 < items_.Count())
        SelectByUser(itemIndex_ + 1);
    else if (key == VK_UP && itemIndex_ > 0)
        SelectByUser(itemIndex_ - 1);
}
