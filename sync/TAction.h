#pragma once

#include "platform/rtl/TComponent.h"

#include <string>

class TTreeNode;

// A named command of an action list: caption, category and the state flags a
// step runner keeps on it. Execute runs OnExecute whatever the flags say; the
// flags mean what their user makes of them.
class TAction : public TComponent {
public:
    explicit TAction(TComponent* owner) : TComponent(owner) {}

    const std::string& Category() const { return category_; }
    void SetCategory(std::string category) { category_ = std::move(category); }
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    bool Checked() const { return checked_; }
    void SetChecked(bool value) { checked_ = value; }

    // The tree node that shows the action, kept by whoever shows it.
    TTreeNode* Tag() const { return tag_; }
    void SetTag(TTreeNode* node) { tag_ = node; }

    // Runs OnExecute; false when there is none.
    bool Execute();

    TNotifyEvent OnExecute;

private:
    std::string category_;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    TTreeNode* tag_ = nullptr;
};
