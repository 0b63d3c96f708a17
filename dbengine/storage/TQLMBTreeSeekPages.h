#pragma once

#include "dbengine/storage/TQLMPageManager.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

// Private copies of the index pages that searches from the root pass, so
// that seeks one after another, which pass the same root and inner pages
// (and the same leaves while the tree is small), need not fetch and check
// those pages again. The copies hold while the page manager's stamp stays as
// it was when they were taken: no page changed in memory and no commit came
// into the file since. Pages are copied only by a search that started under
// the stamp the search before it ended under, so that searches with changes
// between them pay no copies; only clean pages nobody else uses are copied,
// at most kPages of them, or as many as kBytes hold: enough for the leaves
// too of an index that seeks by key from another table's walk come back to.
class TQLMBTreeSeekPages {
public:
    static constexpr size_t kPages = 64;
    static constexpr int32_t kBytes = 4 * 1024 * 1024;

    explicit TQLMBTreeSeekPages(TQLMPageManager& manager);
    TQLMBTreeSeekPages(const TQLMBTreeSeekPages&) = delete;
    TQLMBTreeSeekPages& operator=(const TQLMBTreeSeekPages&) = delete;

    TQLMPageManager& Manager() const noexcept { return manager_; }
    // A search of the session from the root starts: the copies are read
    // and taken during it when the stamp still holds, else they go.
    void BeginSearch(int32_t sessionID);
    // The search is over (also when it failed). The stamp now, in `stamp`
    // (false when it is not known without reading the file).
    bool EndSearch(TQLMPageManager::TStamp& stamp);
    // The copy of the page while a search that may read copies is under way;
    // nullptr otherwise. With the invariant checks on, a copy served is
    // compared with the page (TQLMPageManager::CheckServedCopy).
    const TQLMPage* Find(int32_t pageNo) const;
    // A page the search fetched and checked, for a copy.
    void Offer(const TQLMPage& page);

private:
    void Clear();

    TQLMPageManager& manager_;
    size_t maxPages_;
    std::unordered_map<int32_t, std::unique_ptr<TQLMPage>> copies_;
    TQLMPageManager::TStamp stamp_;
    bool stamped_ = false; // stamp_ is the stamp the last search ended under
    int32_t sessionID_ = 0;
    bool active_ = false; // the search under way reads and takes copies
};
