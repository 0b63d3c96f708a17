#pragma once

#include "dbengine/storage/TQLMPage.h"

#include <cstdint>
#include <vector>

// Where the items of small item pages lie, so that the strings of rows read
// one after another, or by seeks that come back to the same pages, are found
// without passing the page's whole items map each time. The places of a page
// hold while the page of that number carries the same items map (the places
// follow from the map alone), which is compared byte for byte: far cheaper
// than the pass, and true for a page written meanwhile only where its items
// stayed where they were. They are kept from the second look at the same map
// on, so that reads that never come back to a page pay nothing but a copy of
// its map. Up to kPages pages are kept at first, one per page number modulo
// their count; where reads keep coming back to pages whose slot another
// page took meanwhile (rows reached by key all over a larger table), slots
// are added up to kMaxPages, so that the pages of the table keep theirs.
class TQLMItemPlaces {
public:
    static constexpr size_t kPages = 256;
    static constexpr size_t kMaxPages = 2048;

    // Offset and size of item `itemNo` (size -1 when no entry has the
    // number) when the places of this page's map are kept.
    bool Find(const TQLMPage& page, uint16_t itemNo, int32_t& offset, int32_t& size) const;
    // The page's items map was checked just now: its places are kept when
    // the same map was looked at before.
    void Seen(const TQLMPage& page);

private:
    struct TPlace {
        int32_t Offset = 0;
        int32_t Size = -1;
    };
    // What is kept of one page.
    struct TPageMap {
        int32_t PageNo = -1;
        int32_t DataSize = 0;
        // The map's bytes (entries and count) as they were seen.
        std::vector<uint8_t> Map;
        bool Built = false;
        std::vector<TPlace> Places; // by item number

        bool SameMap(const TQLMPage& page) const;
        void Build(const TQLMPage& page);
    };

    size_t SlotOf(int32_t pageNo) const { return static_cast<uint32_t>(pageNo) % pages_.size(); }
    // A page comes to its slot, which keeps another: counts a page that
    // lost its slot before coming back, and adds slots after enough of them.
    void Taken(int32_t pageNo);
    // Slots up to the highest page looked at, at least twice as many, at
    // most kMaxPages; each kept page moves to its slot of the new count.
    void Grow();

    std::vector<TPageMap> pages_; // kPages slots from the first look on
    // Pages looked at before, by number, for telling a walk that comes back
    // from one that passes on.
    std::vector<bool> looked_;
    size_t returns_ = 0;
    uint32_t highest_ = 0;
};
