/*
 * Keeps a lock-guarded list of dataset pointers in creation order. Each method holds the recursive
 * lock, so a visitor called by ForEach can still call Contains or Count on the same thread.
 */
#include "dbengine/access/TQLMDataSetList.h"

#include <algorithm>

void TQLMDataSetList::Add(TQLMDataSet* dataSet) {
    std::lock_guard guard(lock_);
    items_.push_back(dataSet);
}

void TQLMDataSetList::Remove(TQLMDataSet* dataSet) noexcept {
    std::lock_guard guard(lock_);
    // Add never checks for duplicates, so this erases only the first match. A pointer that is not
    // in the list is ignored.
    auto it = std::find(items_.begin(), items_.end(), dataSet);
    if (it != items_.end())
        items_.erase(it);
}

bool TQLMDataSetList::Contains(const TQLMDataSet* dataSet) const {
    std::lock_guard guard(lock_);
    return std::find(items_.begin(), items_.end(), dataSet) != items_.end();
}

int TQLMDataSetList::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(items_.size());
}

void TQLMDataSetList::ForEach(const std::function<void(TQLMDataSet&)>& visit) const {
    std::lock_guard guard(lock_);
    for (TQLMDataSet* dataSet : items_)
        visit(*dataSet);
}
