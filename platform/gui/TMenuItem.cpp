/*
 * Keeps a tree of menu items in which parents hold raw pointers to their children and children
 * point back to their parent. Lifetime comes from TComponent ownership, and the destructor unlinks
 * the item in both directions. Each visible change calls Changed, which walks up to the root and
 * notifies the main menu attached there, if any.
 */
#include "platform/gui/TMenuItem.h"

#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TMainMenu.h"

#include <algorithm>
#include <cctype>

namespace {

// Drops each '&' that has a character after it, keeping that character, and upper-cases the rest.
// For example, "&File" gives "FILE", "&&" gives "&", and a trailing '&' is kept.
std::string Plain(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i]))));
    }
    return out;
}

} // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
    // Children are unlinked, not deleted, because their owning component deletes them.
    for (TMenuItem* child : items_)
        child->parent_ = nullptr;
    if (parent_)
        parent_->Remove(this);
}

TMainMenu* TMenuItem::Menu() const {
    const TMenuItem* top = this;
    while (top->parent_)
        top = top->parent_;
    return top->menu_;
}

void TMenuItem::SetMenu(TMainMenu* menu) {
    menu_ = menu;
}

void TMenuItem::Changed() {
    if (TMainMenu* menu = Menu())
        menu->Changed();
}

void TMenuItem::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Changed();
}

void TMenuItem::SetChecked(bool checked) {
    checked_ = checked;
    // Siblings are unchecked by writing checked_ directly, so only one Changed fires. Unchecking
    // an item leaves its siblings as they are.
    if (checked && radioItem_ && parent_)
        for (TMenuItem* sibling : parent_->items_)
            if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_)
                sibling->checked_ = false;
    Changed();
}

void TMenuItem::SetRadioItem(bool value) {
    radioItem_ = value;
    Changed();
}

void TMenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Changed();
}

void TMenuItem::SetVisible(bool visible) {
    visible_ = visible;
    Changed();
}

void TMenuItem::Click() {
    if (enabled_ && OnClick)
        OnClick(this);
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    // An item may have only one parent, so moving it requires Remove first. Null and the item
    // itself are refused in the same way.
    if (!item || item == this || item->parent_)
        throw EInvalidOperation("Menu item is already in a menu");
    // Out-of-range indexes are clamped. With 3 children, -5 inserts first and 99 appends.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
    // The item's parent link is cleared even when it was not a child of this item.
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    item->parent_ = nullptr;
    Changed();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TMenuItem* TMenuItem::Find(const std::string& caption) const {
    const std::string wanted = Plain(caption);
    for (TMenuItem* item : items_)
        if (Plain(item->caption_) == wanted)
            return item;
    return nullptr;
}
