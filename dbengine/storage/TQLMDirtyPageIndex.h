#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class TQLMPage;

// The first page of each number in a session's list of changed pages. A
// write touches the same few pages again and again (the record page, the
// index path, the page maps), so the numbers asked for last, found or not,
// are answered from a small table before the full index is hashed. Clearing
// happens at every commit, so it only moves the table to a new generation:
// entries of an older one answer nothing.
class TQLMDirtyPageIndex {
public:
    TQLMDirtyPageIndex() { ForgetRecent(); }

    // The page of that number, or nullptr.
    TQLMPage* Find(int32_t pageNo) const;
    // Names `page` for its number unless a page of that number is named.
    void Add(int32_t pageNo, TQLMPage* page);
    void Erase(int32_t pageNo);
    void Clear();
    bool Empty() const { return pages_.empty(); }
    size_t Size() const { return pages_.size(); }

private:
    struct TRecent {
        int32_t PageNo;
        uint32_t Generation;
        TQLMPage* Page;
    };
    static constexpr size_t kRecent = 256;

    TRecent& RecentSlot(int32_t pageNo) const {
        return recent_[static_cast<uint32_t>(pageNo) % kRecent];
    }
    bool IsRecent(const TRecent& recent, int32_t pageNo) const {
        return recent.PageNo == pageNo && recent.Generation == generation_;
    }
    void ForgetRecent();

    std::unordered_map<int32_t, TQLMPage*> pages_;
    mutable std::array<TRecent, kRecent> recent_;
    uint32_t generation_ = 0;
};
