#pragma once

#include "dbengine/base/TQLMCollation.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

// What a sort that keeps only its first rows refuses by the text leading a
// row's key, as the sort stood when last asked under its table's lock: a
// row whose lead's sort prefix lies above the prefix of the last row kept.
// The rows kept only get better, so that prefix only falls while the sort
// lasts: a row refused here is refused by the sort as it stands now. The
// one writing rows into the sort keeps it between the questions that take
// the lock; once the table begins or ends a sort it refuses nothing.
class TQLMLeadRefusal {
public:
    using TSortPrefix = TQLMCollation::TSortPrefix;
    // The sort prefix of a lead value.
    using TPrefixOf = std::function<TSortPrefix(std::string_view value)>;

    // Whether a row led by `value` (as SkipRowLedBy takes it) is refused.
    bool Refuses(std::string_view value) const {
        return bounded_ && sorts_->load(std::memory_order_relaxed) == sort_ &&
               bound_ < prefixOf_(value);
    }
    // Whether the lead values' prefixes are known for the sort counted
    // `sort` of `sorts` (Take).
    bool KnowsPrefixesOf(const std::atomic<uint64_t>& sorts, uint64_t sort) const noexcept {
        return static_cast<bool>(prefixOf_) && sorts_ == &sorts && sort_ == sort;
    }
    // The lead values' prefixes in the sort counted `sort` of `sorts`, the
    // table's count of the sorts begun and ended, which tells whether the
    // sort is still the one going. Refuses nothing until told the bound.
    void Take(TPrefixOf prefixOf, const std::atomic<uint64_t>& sorts, uint64_t sort) {
        prefixOf_ = std::move(prefixOf);
        sorts_ = &sorts;
        sort_ = sort;
        bounded_ = false;
    }
    // Refuses the rows above `bound` while the sort taken is going.
    void RefuseAbove(const TSortPrefix& bound) noexcept {
        bound_ = bound;
        bounded_ = static_cast<bool>(prefixOf_);
    }
    // Refuses nothing until told otherwise.
    void RefuseNone() noexcept { bounded_ = false; }

private:
    TPrefixOf prefixOf_;
    const std::atomic<uint64_t>* sorts_ = nullptr;
    uint64_t sort_ = 0;
    TSortPrefix bound_;
    bool bounded_ = false;
};
