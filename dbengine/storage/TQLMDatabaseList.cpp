/*
 * Keeps the owned database objects in a vector guarded by a recursive mutex, so a thread that
 * already holds the list through Lock can still call Add, Find or Remove. Each object added gets a
 * back-pointer to this list. The pointer is cleared when the object leaves, either through Remove
 * once its checks pass or through Clear at shutdown.
 */
#include "dbengine/storage/TQLMDatabaseList.h"

#include "dbengine/base/TQLMCollation.h"
#include "dbengine/storage/TQLMDatabaseData.h"

#include <algorithm>

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

} // namespace

TQLMDatabaseList::~TQLMDatabaseList() {
    Clear();
}

// The back-pointer is set before the object is stored. The returned pointer stays valid until
// Remove or Clear frees the object.
TQLMDatabaseData* TQLMDatabaseList::Add(std::unique_ptr<TQLMDatabaseData> data) {
    TGuard guard(lock_);
    data->list_ = this;
    items_.push_back(std::move(data));
    return items_.back().get();
}

void TQLMDatabaseList::Remove(TQLMDatabaseData* data) {
    TGuard guard(lock_);
    auto found = std::find_if(items_.begin(), items_.end(),
                              [data](const auto& item) { return item.get() == data; });
    if (found == items_.end())
        return;
    // Destroy runs before anything is moved out, so when it throws the object is still in the
    // vector and still owned.
    data->Destroy();
    std::unique_ptr<TQLMDatabaseData> owned = std::move(*found);
    items_.erase(found);
    // The back-pointer is cleared before `owned` frees the object at the end of the scope.
    owned->list_ = nullptr;
}

bool TQLMDatabaseList::Contains(const TQLMDatabaseData* data) const {
    TGuard guard(lock_);
    return std::any_of(items_.begin(), items_.end(),
                       [data](const auto& item) { return item.get() == data; });
}

TQLMDatabaseData*
TQLMDatabaseList::Find(const std::function<bool(const TQLMDatabaseData&)>& match) const {
    TGuard guard(lock_);
    for (const auto& item : items_)
        if (match(*item))
            return item.get();
    return nullptr;
}

TQLMDatabaseData* TQLMDatabaseList::FindByName(const std::string& name) const {
    // The wanted name is upper-cased once, while each candidate's name is upper-cased again on
    // every call. For example, "main" finds an object named "Main".
    std::string wanted = TQLMCollation::UpperCase(name);
    return Find([&](const TQLMDatabaseData& data) {
        return TQLMCollation::UpperCase(data.Name()) == wanted;
    });
}

int32_t TQLMDatabaseList::Count() const {
    TGuard guard(lock_);
    return static_cast<int32_t>(items_.size());
}

void TQLMDatabaseList::Clear() {
    TGuard guard(lock_);
    // Objects go in reverse order of adding, each after leaving the list.
    while (!items_.empty()) {
        std::unique_ptr<TQLMDatabaseData> owned = std::move(items_.back());
        items_.pop_back();
        owned->list_ = nullptr;
    }
}

TQLMDatabaseList& OpenDatabaseList() {
    // A function-local static is built on the first call and destroyed at exit, where its
    // destructor runs Clear.
    static TQLMDatabaseList list;
    return list;
}
