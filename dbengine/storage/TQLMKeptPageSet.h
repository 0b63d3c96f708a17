#pragma once

#include "dbengine/storage/TQLMKeptPage.h"

#include <cstdint>
#include <memory>
#include <vector>

// Private copies of pages, each page in the one place its number gives, for
// reads that come back to a set of pages in no order (rows reached by key
// from another table's walk or an index). Each place is a TQLMKeptPage: a
// copy is made the second time in a row the place is offered its page and
// read while the page manager's stamp holds, so a copy reads as the page
// would. There are places for kBytes of copies at first; a page numbered
// beyond them adds places up to kMaxBytes, so that a table's pages each get
// a place of their own and a walk over it in key order copies each page
// once rather than over and over.
class TQLMKeptPageSet {
public:
    static constexpr int32_t kBytes = 512 * 1024;
    static constexpr int32_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr int32_t kMinPlaces = 8;

    explicit TQLMKeptPageSet(TQLMPageManager& manager);
    TQLMKeptPageSet(const TQLMKeptPageSet&) = delete;
    TQLMKeptPageSet& operator=(const TQLMKeptPageSet&) = delete;

    // The place that keeps the page numbered `pageNo`.
    TQLMKeptPage& For(int32_t pageNo) {
        const auto number = static_cast<uint32_t>(pageNo);
        if (number >= places_.size() && places_.size() < maxPlaces_) [[unlikely]]
            Grow(number);
        auto& place = places_[number % static_cast<uint32_t>(places_.size())];
        return place ? *place : Open(place);
    }

private:
    // Places are made on first use: a table read row by row in storage
    // order never needs more than one or two.
    TQLMKeptPage& Open(std::unique_ptr<TQLMKeptPage>& place);
    // Places up to the one of `number`, at least twice as many, at most
    // maxPlaces_. A copy whose place number changes stays where it is and
    // serves no other page: each place checks the number of its page.
    void Grow(uint32_t number);

    TQLMPageManager& manager_;
    size_t maxPlaces_;
    std::vector<std::unique_ptr<TQLMKeptPage>> places_;
};
