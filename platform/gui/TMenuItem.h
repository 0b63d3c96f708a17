#pragma once

#include "platform/rtl/TComponent.h"

#include <string>
#include <vector>

class TMainMenu;

// One entry of a main menu: a command, a check item, a radio item (checking
// one unchecks the other radio items of the same group under the same
// parent), a separator ("-") or a submenu. Items are components of their form
// (so FindComponent finds them by name) and children of their parent item.
// Click() fires OnClick when the item is enabled, as choosing it does.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int index) { groupIndex_ = index; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    TNotifyEvent OnClick;
    void Click();

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(index); }
    TMenuItem* Parent() const { return parent_; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    int IndexOf(const TMenuItem* item) const;
    // The child whose caption (without '&') equals `caption`, ignoring case.
    TMenuItem* Find(const std::string& caption) const;

    // For TMainMenu.
    void SetMenu(TMainMenu* menu);
    TMainMenu* Menu() const;

private:
    void Changed();

    std::string caption_;
    bool checked_ = false;
    bool radioItem_ = false;
    int groupIndex_ = 0;
    bool enabled_ = true;
    bool visible_ = true;
    int tag_ = 0;
    TMenuItem* parent_ = nullptr;
    TMainMenu* menu_ = nullptr;
    std::vector<TMenuItem*> items_;
};
