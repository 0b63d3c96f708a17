#pragma once

#include "platform/rtl/TComponent.h"

#include <string>
#include <vector>

class TAction;

// The ordered actions of a form. The list does not own them (the form does).
class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner) : TComponent(owner) {}

    void Add(TAction* action) { actions_.push_back(action); }
    int ActionCount() const { return static_cast<int>(actions_.size()); }
    TAction* Actions(int index) const { return actions_.at(index); }
    const std::vector<TAction*>& All() const { return actions_; }

private:
    std::vector<TAction*> actions_;
};
