#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

// A set of page numbers held as runs of numbers that follow one another:
// the pages a transaction adds mostly do, so a set of a million of them
// takes a few runs instead of a million entries.
class TQLMPageRunSet {
public:
    // False when the number was there already.
    bool Insert(int32_t pageNo);
    // Every number from `first` to `last`, in one look-up.
    void InsertRun(int32_t first, int32_t last);
    // False when the number was not there.
    bool Erase(int32_t pageNo);
    bool Contains(int32_t pageNo) const;
    void Clear() noexcept {
        runs_.clear();
        size_ = 0;
    }
    bool Empty() const noexcept { return size_ == 0; }
    // Numbers held.
    size_t Size() const noexcept { return size_; }
    size_t RunCount() const noexcept { return runs_.size(); }

    // Each number, rising.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [first, last] : runs_)
            for (int64_t pageNo = first; pageNo <= last; ++pageNo)
                visit(static_cast<int32_t>(pageNo));
    }
    // Each run's first and last number, rising.
    template <class Visit>
    void ForEachRun(Visit&& visit) const {
        for (const auto& [first, last] : runs_)
            visit(first, last);
    }

private:
    // The run holding the number, or end().
    std::map<int32_t, int32_t>::const_iterator RunOf(int32_t pageNo) const;

    std::map<int32_t, int32_t> runs_; // first number -> last number
    size_t size_ = 0;
};
