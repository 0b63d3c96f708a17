#pragma once

#include "dbengine/storage/TQLMKeptPage.h"

#include <cstdint>
#include <memory>
#include <vector>

// Private copies of a few pages, each page in the one place its number gives,
// for reads that come back to a small set of pages in no order (rows reached
// by key from another table's walk). Each place is a TQLMKeptPage: a copy is
// made the second time in a row the place is offered its page and read while
// the page manager's stamp holds, so a copy reads as the page would. The
// copies together take at most kBytes.
class TQLMKeptPageSet {
public:
    static constexpr int32_t kBytes = 512 * 1024;
    static constexpr int32_t kMinPlaces = 8;

    explicit TQLMKeptPageSet(TQLMPageManager& manager);
    TQLMKeptPageSet(const TQLMKeptPageSet&) = delete;
    TQLMKeptPageSet& operator=(const TQLMKeptPageSet&) = delete;

    // The place that keeps the page numbered `pageNo`.
    TQLMKeptPage& For(int32_t pageNo) {
        auto& place =
            places_[static_cast<uint32_t>(pageNo) % static_cast<uint32_t>(places_.size())];
        return place ? *place : Open(place);
    }

private:
    // Places are made on first use: a table read row by row in storage
    // order never needs more than one or two.
    TQLMKeptPage& Open(std::unique_ptr<TQLMKeptPage>& place);

    TQLMPageManager& manager_;
    std::vector<std::unique_ptr<TQLMKeptPage>> places_;
};
