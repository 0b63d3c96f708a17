#pragma once

#include "platform/rtl/TObject.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A named object that belongs to an owner (a form, a data module).
//
// Every component created with an owner is listed by it (`Components`,
// `FindComponent`). Components made with `CreateOwned` are also destroyed by
// their owner; components that are plain members of their owner are listed but
// not owned.
// Owned children go in reverse order of creation when the owner's TComponent
// part is destroyed, that is after the owner's own destructor body has run.
// A component destroyed before its owner leaves the owner's lists itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    // Makes a T(owner, args...) that `owner` destroys with itself.
    template <class T, class... Args>
    static T* CreateOwned(TComponent* owner, Args&&... args) {
        auto made = std::make_unique<T>(owner, std::forward<Args>(args)...);
        T* raw = made.get();
        owner->Adopt(std::move(made));
        return raw;
    }

    // Destroys a component made with CreateOwned before its owner goes.
    void FreeComponent(TComponent* child);

    TComponent* Owner() const noexcept { return owner_; }
    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int ComponentCount() const noexcept { return static_cast<int>(listed_.size()); }
    TComponent* Components(int index) const { return listed_.at(index); }
    // Case-insensitive, as component names are; nullptr when absent.
    TComponent* FindComponent(const std::string& name) const;

private:
    void Adopt(std::unique_ptr<TComponent> child);
    void Unlist(TComponent* child) noexcept;

    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> listed_;
    std::vector<std::unique_ptr<TComponent>> owned_;
};
