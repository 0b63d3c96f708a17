#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/storage/QLMBytes.h"

#include <cstring>

namespace {

// The map's bytes: the count in the last two bytes of the data area and an
// entry of four bytes per item before it. Callers pass pages whose map was
// checked to fit the data area.
size_t MapBytes(const TQLMPage& page) {
    const uint16_t count = GetLE<uint16_t>(page.GetData() + page.GetDataSize() - 2);
    return 4 * static_cast<size_t>(count) + 2;
}

} // namespace

bool TQLMItemPlaces::SameMap(const TQLMPage& page) const {
    if (page.PageNo != pageNo_ || page.GetDataSize() != dataSize_ || map_.empty())
        return false;
    const uint8_t* end = page.GetData() + dataSize_;
    // The count first: it tells how many bytes there are to compare.
    if (std::memcmp(end - 2, map_.data() + map_.size() - 2, 2) != 0)
        return false;
    return std::memcmp(end - map_.size(), map_.data(), map_.size()) == 0;
}

bool TQLMItemPlaces::Find(const TQLMPage& page, uint16_t itemNo, int32_t& offset,
                          int32_t& size) const {
    if (!built_ || !SameMap(page))
        return false;
    const TPlace place = itemNo < places_.size() ? places_[itemNo] : TPlace{};
    offset = place.Offset;
    size = place.Size;
    return true;
}

void TQLMItemPlaces::Seen(const TQLMPage& page) {
    if (SameMap(page)) {
        if (!built_)
            Build(page);
        return;
    }
    pageNo_ = page.PageNo;
    dataSize_ = page.GetDataSize();
    const uint8_t* end = page.GetData() + dataSize_;
    map_.assign(end - MapBytes(page), end);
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
