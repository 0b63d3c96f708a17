#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/storage/QLMBytes.h"

bool TQLMItemPlaces::SameVersion(const TQLMPage& page, const TQLMPageManager::TStamp& stamp) const {
    return page.PageNo == pageNo_ && stamp == stamp_;
}

bool TQLMItemPlaces::Find(const TQLMPage& page, const TQLMPageManager::TStamp& stamp,
                          uint16_t itemNo, int32_t& offset, int32_t& size) {
    if (!built_ || !SameVersion(page, stamp))
        return false;
    const TPlace place = itemNo < places_.size() ? places_[itemNo] : TPlace{};
    offset = place.Offset;
    size = place.Size;
    return true;
}

void TQLMItemPlaces::Seen(const TQLMPage& page, const TQLMPageManager::TStamp& stamp) {
    if (SameVersion(page, stamp)) {
        if (!built_)
            Build(page);
        return;
    }
    pageNo_ = page.PageNo;
    stamp_ = stamp;
    built_ = false;
}

// The map was checked by the caller: count, sizes and their sum fit.
void TQLMItemPlaces::Build(const TQLMPage& page) {
    const int32_t dataSize = page.GetDataSize();
    const uint8_t* data = page.GetData();
    const uint16_t count = GetLE<uint16_t>(data + dataSize - 2);
    const int32_t mapStart = dataSize - 2 - 4 * count;
    // Numbers are given lowest free first; a map with far larger ones is
    // left to the search.
    const size_t numbers = static_cast<size_t>(count) * 2 + 64;
    places_.assign(count, TPlace{});
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t itemNo = GetLE<uint16_t>(data + mapStart + 4 * i);
        const uint16_t size = GetLE<uint16_t>(data + mapStart + 4 * i + 2);
        if (itemNo >= numbers)
            return;
        if (itemNo >= places_.size())
            places_.resize(static_cast<size_t>(itemNo) + 1);
        // The first entry of a number is the one found, as a search finds it.
        if (places_[itemNo].Size < 0)
            places_[itemNo] = {used, size};
        used += size;
    }
    built_ = true;
}
