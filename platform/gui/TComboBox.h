#pragma once

#include "platform/gui/TNativeControl.h"
#include "platform/gui/TStrings.h"

enum TComboBoxStyle { csDropDown, csDropDownList };

// A drop-down list (csDropDownList) or an edit with a drop-down list
// (csDropDown). Opening the list fires OnDropDown first; choosing an entry
// (the user, the up and down keys, or SelectByUser in a test) sets ItemIndex
// and fires OnChange. Setting ItemIndex from code fires nothing.
class TComboBox : public TNativeControl {
public:
    explicit TComboBox(TComponent* owner);

    TStrings& Items() { return items_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    bool Sorted() const { return items_.Sorted(); }
    void SetSorted(bool sorted) { items_.SetSorted(sorted); }
    std::string Text() const override;
    void SetText(const std::string& text) override;

    // Opens the list as a click on the arrow does (OnDropDown, then the list).
    void DropDown();
    // Chooses entry `index` as the user does.
    void SelectByUser(int index);

    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;

    void KeyDown(WORD& key, TShiftState shift) override;

    // For the toolkit widget.
    void DroppingDown();

private:
    void Rebuild();

    TStrings items_;
    int itemIndex_ = -1;
    TComboBoxStyle style_ = csDropDown;
    std::string text_;
    bool rebuilding_ = false;
};
