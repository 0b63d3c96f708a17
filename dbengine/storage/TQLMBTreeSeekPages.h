#pragma once

#include "dbengine/storage/TQLMPageManager.h"

#include <cstdint>
#include <memory>
#include <vector>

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
//
// Seeks by keys in no order read a different leaf each time, so what one
// costs is mostly the memory it touches: a copy is found in one open table
// of page numbers beside their copies, and the copies' page objects are
// made once and used again.
class TQLMBTreeSeekPages {
public:
    static constexpr size_t kPages = 64;
    static constexpr int32_t kBytes = 4 * 1024 * 1024;

    explicit TQLMBTreeSeekPages(TQLMPageManager& manager);
    ~TQLMBTreeSeekPages();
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
    // Copies kept now.
    size_t Size() const noexcept { return count_; }

private:
    // A place of the open table; it holds a copy only when of the current
    // generation, so that all go at once by a step of the generation.
    struct TSlot {
        int32_t PageNo = -1;
        uint32_t Generation = 0;
        const TQLMPage* Copy = nullptr;
    };

    void Clear() noexcept;
    size_t SlotOf(int32_t pageNo) const noexcept;

    TQLMPageManager& manager_;
    size_t maxPages_;
    // The page objects, made once; the first count_ hold a copy.
    std::vector<std::unique_ptr<TQLMPage>> copies_;
    size_t count_ = 0;
    std::vector<TSlot> slots_; // twice as many as copies at most, a power of two
    uint32_t generation_ = 1;
    TQLMPageManager::TStamp stamp_;
    bool stamped_ = false; // stamp_ is the stamp the last search ended under
    int32_t sessionID_ = 0;
    bool active_ = false; // the search under way reads and takes copies
};
