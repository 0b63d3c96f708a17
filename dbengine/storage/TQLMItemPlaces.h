#pragma once

#include "dbengine/storage/TQLMPageManager.h"

#include <cstdint>
#include <vector>

// Where the items of one small item page lie, so that the strings of rows
// read one after another from the same page are found without passing the
// page's whole items map each time. The places belong to one version of the
// page: its number, a clean current copy, and the page manager's stamp
// (nothing changed any page since). They are kept from the second look at
// the same page on, so that reads that jump between pages pay nothing.
class TQLMItemPlaces {
public:
    // Offset and size of item `itemNo` (size -1 when no entry has the
    // number) when the places of this version of the page are kept.
    bool Find(const TQLMPage& page, const TQLMPageManager::TStamp& stamp, uint16_t itemNo,
              int32_t& offset, int32_t& size);
    // The page's items map was checked just now: its places are kept when
    // the same version was looked at before.
    void Seen(const TQLMPage& page, const TQLMPageManager::TStamp& stamp);

private:
    struct TPlace {
        int32_t Offset = 0;
        int32_t Size = -1;
    };

    bool SameVersion(const TQLMPage& page, const TQLMPageManager::TStamp& stamp) const;
    void Build(const TQLMPage& page);

    int32_t pageNo_ = -1;
    TQLMPageManager::TStamp stamp_;
    bool built_ = false;
    std::vector<TPlace> places_; // by item number
};
