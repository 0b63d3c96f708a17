#include "platform/rtl/TComponent.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Records its own destruction so tests can see order and completeness.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, std::string tag, std::vector<std::string>& log)
        : TComponent(owner), tag_(std::move(tag)), log_(log) {
        SetName(tag_);
    }
    ~TProbe() override { log_.push_back(tag_); }

private:
    std::string tag_;
    std::vector<std::string>& log_;
};
} // namespace

TEST(TComponent, OwnerFreesOwnedChildrenLastMadeFirstAndListsMembers) {
    std::vector<std::string> log;
    {
        TProbe form(nullptr, "Form", log);
        TProbe member(&form, "Member", log); // listed, not owned
        auto* a = TComponent::CreateOwned<TProbe>(&form, "PanelA", log);
        TComponent::CreateOwned<TProbe>(a, "LabelInA", log);
        TComponent::CreateOwned<TProbe>(&form, "PanelB", log);

        EXPECT_EQ(form.ComponentCount(), 3);
        EXPECT_EQ(form.FindComponent("panela"), a);
        EXPECT_EQ(form.FindComponent("nothing"), nullptr);
        EXPECT_EQ(a->Owner(), &form);
    }
    // Members go in reverse declaration order; owned children in reverse order of
    // creation, each after its owner's destructor body.
    std::vector<std::string> expected{"Member", "Form", "PanelB", "PanelA", "LabelInA"};
    EXPECT_EQ(log, expected);
}

TEST(TComponent, FreeingAChildEarlyLeavesTheOwnerConsistent) {
    std::vector<std::string> log;
    TProbe form(nullptr, "Form", log);
    auto* a = TComponent::CreateOwned<TProbe>(&form, "A", log);
    TComponent::CreateOwned<TProbe>(&form, "B", log);
    form.FreeComponent(a);
    EXPECT_EQ(log, std::vector<std::string>{"A"});
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.FindComponent("A"), nullptr);
    EXPECT_THROW(form.FreeComponent(a), std::logic_error);
}
