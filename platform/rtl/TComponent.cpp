/*
 * Each component keeps two lists: listed_ holds a raw pointer to every component constructed with
 * it as owner, and owned_ holds those handed over through Adopt, which it destroys. The
 * constructor lists a component, and its destructor first destroys the owned children, last first,
 * then leaves its owner's listing. FreeComponent destroys one owned child early, and that child's
 * destructor unlists it.
 */
#include "platform/rtl/TComponent.h"

#include <algorithm>
#include <stdexcept>

namespace {
// ASCII-only case folding; bytes outside A-Z must match exactly.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}
} // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) {
        owner_->listed_.push_back(this);
    }
}

TComponent::~TComponent() {
    while (!owned_.empty()) {
        // Pop first so that the child's own unlisting finds a consistent owner.
        std::unique_ptr<TComponent> child = std::move(owned_.back());
        owned_.pop_back();
        child.reset();
    }
    // Each child unlists itself from this object through this step when the loop above destroys
    // it.
    if (owner_ != nullptr) {
        owner_->Unlist(this);
    }
}

void TComponent::Adopt(std::unique_ptr<TComponent> child) {
    // The child's constructor must already have listed it here, which is why its owner has to be
    // this object.
    if (child->owner_ != this) {
        throw std::logic_error("TComponent: adopting a component of another owner");
    }
    owned_.push_back(std::move(child));
}

void TComponent::FreeComponent(TComponent* child) {
    auto it =
        std::find_if(owned_.begin(), owned_.end(),
                     [child](const std::unique_ptr<TComponent>& p) { return p.get() == child; });
    if (it == owned_.end()) {
        throw std::logic_error("TComponent: freeing a component this owner does not own");
    }
    // Moved out and erased first, so owned_ no longer holds it while its destructor runs and
    // unlists it.
    std::unique_ptr<TComponent> doomed = std::move(*it);
    owned_.erase(it);
    doomed.reset();
}

void TComponent::Unlist(TComponent* child) noexcept {
    listed_.erase(std::remove(listed_.begin(), listed_.end(), child), listed_.end());
}

// With duplicate names, the earliest listed component wins.
TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : listed_) {
        if (SameNameIgnoringCase(c->Name(), name)) {
            return c;
        }
    }
    return nullptr;
}
