#pragma once

#include "dbengine/storage/TQLMKeptPage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Private copies of pages, each page in the one place its number gives, for
// reads that come back to a set of pages in no order (rows reached by key
// from another table's walk or an index). Each place is a TQLMKeptPage: a
// copy is made the second time in a row the place is offered its page and
// read while the page manager's stamp holds, so a copy reads as the page
// would. There are places for kBytes of copies at first. Where reads keep
// coming back to pages they read before while hopping from page to page (a
// walk by an index over rows all over a table), places are added up to
// kMaxBytes, so that each page of the table gets one of its own and is
// copied once rather than over and over; a walk that passes each page once
// (in storage order) adds none. Once places can be added no more, a table
// with more pages than places has several in each: a place then copies the
// first page offered to it and keeps that copy while it holds (it settles),
// so that the pages of a place do not push each other out and a share of
// the table is served (while no page changes between the reads).
class TQLMKeptPageSet {
public:
    static constexpr int32_t kBytes = 512 * 1024;
    static constexpr int32_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr int32_t kMinPlaces = 8;
    static constexpr uint32_t kMarkedPages = 1u << 24;

    explicit TQLMKeptPageSet(TQLMPageManager& manager);
    TQLMKeptPageSet(const TQLMKeptPageSet&) = delete;
    TQLMKeptPageSet& operator=(const TQLMKeptPageSet&) = delete;

    // The place that keeps the page numbered `pageNo`.
    TQLMKeptPage& For(int32_t pageNo) {
        ++reads_;
        const auto number = static_cast<uint32_t>(pageNo);
        uint32_t slot = number % static_cast<uint32_t>(places_.size());
        if (asked_[slot].Last != pageNo) [[unlikely]]
            slot = Ask(number, slot);
        auto& place = places_[slot];
        return place ? *place : Open(place);
    }

    // The place that keeps the page, nullptr when it has none, leaving the
    // counts of reads as they are: for a look ahead, not a read.
    const TQLMKeptPage* PeekPlace(int32_t pageNo) const noexcept {
        return places_[static_cast<uint32_t>(pageNo) % static_cast<uint32_t>(places_.size())].get();
    }

    // Offers `place`, the place of the page, the page the session just
    // fetched (see TQLMKeptPage::Offer).
    const TQLMPage* Offer(TQLMKeptPage& place, int32_t sessionID, const TQLMPage& page) {
        return place.Offer(sessionID, page, Settles());
    }

    size_t Places() const noexcept { return places_.size(); }

private:
    // Places are shared by pages and can be added no more: they settle.
    bool Settles();
    // Marks the page as read; whether it was read before.
    bool Mark(uint32_t number);

    // Places are made on first use: a table read row by row in storage
    // order never needs more than one or two.
    TQLMKeptPage& Open(std::unique_ptr<TQLMKeptPage>& place);
    // A page asked for in the place of another: counts a return to a page
    // that lost its place, and adds places after enough of them. The slot
    // of the page then.
    uint32_t Ask(uint32_t number, uint32_t slot);
    // Places up to the one of the highest page asked for, at least twice as
    // many, at most maxPlaces_. A copy whose place number changes stays
    // where it is and serves no other page: each place checks the number of
    // its page.
    void Grow();

    // The page asked for last in a place.
    struct TAsked {
        int32_t Last = -1;
    };

    TQLMPageManager& manager_;
    size_t maxPlaces_;
    std::vector<std::unique_ptr<TQLMKeptPage>> places_;
    std::vector<TAsked> asked_;
    // Pages read before, by number (up to kMarkedPages), for telling a
    // walk that comes back from one that passes on.
    std::vector<bool> read_;
    // The stamp at the last offer of a settling set.
    std::optional<TQLMPageManager::TStamp> lastOffer_;
    size_t returns_ = 0;
    size_t reads_ = 0;
    uint32_t highest_ = 0;
    uint32_t lastAsked_ = 0;
};
