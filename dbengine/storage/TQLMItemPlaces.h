#pragma once

#include "dbengine/storage/TQLMPage.h"

#include <cstdint>
#include <vector>

// Where the items of one small item page lie, so that the strings of rows
// read one after another from the same page are found without passing the
// page's whole items map each time. The places hold while the page of that
// number carries the same items map (the places follow from the map alone),
// which is compared byte for byte: far cheaper than the pass, and true for
// a page written meanwhile only where its items stayed where they were.
// They are kept from the second look at the same map on, so that reads that
// jump between pages pay nothing.
class TQLMItemPlaces {
public:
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

    bool SameMap(const TQLMPage& page) const;
    void Build(const TQLMPage& page);

    int32_t pageNo_ = -1;
    int32_t dataSize_ = 0;
    // The map's bytes (entries and count) as they were seen.
    std::vector<uint8_t> map_;
    bool built_ = false;
    std::vector<TPlace> places_; // by item number
};
