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
// its map. Up to kPages pages are kept, one per page number modulo kPages.
class TQLMItemPlaces {
public:
    static constexpr size_t kPages = 256;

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

    static size_t SlotOf(int32_t pageNo) { return static_cast<uint32_t>(pageNo) % kPages; }

    std::vector<TPageMap> pages_; // kPages slots from the first look on
};
