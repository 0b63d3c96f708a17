#pragma once

#include <functional>
#include <mutex>
#include <vector>

class TQLMDataSet;

// Every dataset component of the process, in the order they were made. A
// dataset joins when it is created and leaves when it is destroyed; any
// thread may do either, so every access takes the list's lock.
class TQLMDataSetList {
public:
    TQLMDataSetList() = default;
    TQLMDataSetList(const TQLMDataSetList&) = delete;
    TQLMDataSetList& operator=(const TQLMDataSetList&) = delete;

    void Add(TQLMDataSet* dataSet);
    void Remove(TQLMDataSet* dataSet) noexcept;
    bool Contains(const TQLMDataSet* dataSet) const;
    int Count() const;
    // Calls `visit` for each dataset with the list locked, so a dataset
    // cannot leave while it is visited. `visit` must not add or remove.
    void ForEach(const std::function<void(TQLMDataSet&)>& visit) const;

private:
    mutable std::recursive_mutex lock_;
    std::vector<TQLMDataSet*> items_;
};
