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

bool TQLMItemPlaces::TPageMap::SameMap(const TQLMPage& page) const {
    if (page.PageNo != PageNo || page.GetDataSize() != DataSize || Map.empty())
        return false;
    const uint8_t* end = page.GetData() + DataSize;
    // The count first: it tells how many bytes there are to compare.
    if (std::memcmp(end - 2, Map.data() + Map.size() - 2, 2) != 0)
        return false;
    return std::memcmp(end - Map.size(), Map.data(), Map.size()) == 0;
}

bool TQLMItemPlaces::Find(const TQLMPage& page, uint16_t itemNo, int32_t& offset,
                          int32_t& size) const {
    if (pages_.empty())
        return false;
    const TPageMap& cached = pages_[SlotOf(page.PageNo)];
    if (!cached.Built || !cached.SameMap(page))
        return false;
    const TPlace place = itemNo < cached.Places.size() ? cached.Places[itemNo] : TPlace{};
    offset = place.Offset;
    size = place.Size;
    return true;
}

void TQLMItemPlaces::Seen(const TQLMPage& page) {
    if (pages_.empty())
        pages_.resize(kPages);
    TPageMap& cached = pages_[SlotOf(page.PageNo)];
    if (cached.SameMap(page)) {
        if (!cached.Built)
            cached.Build(page);
        return;
    }
    cached.PageNo = page.PageNo;
    cached.DataSize = page.GetDataSize();
    const uint8_t* end = page.GetData() + cached.DataSize;
    cached.Map.assign(end - MapBytes(page), end);
    cached.Built = false;
}

// The map was checked by the caller: count, sizes and their sum fit.
void TQLMItemPlaces::TPageMap::Build(const TQLMPage& page) {
    const uint8_t* data = page.GetData();
    const uint16_t count = GetLE<uint16_t>(data + DataSize - 2);
    const int32_t mapStart = DataSize - 2 - 4 * count;
    // Numbers are given lowest free first; a map with far larger ones is
    // left to the search.
    const size_t numbers = static_cast<size_t>(count) * 2 + 64;
    Places.assign(count, TPlace{});
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t itemNo = GetLE<uint16_t>(data + mapStart + 4 * i);
        const uint16_t size = GetLE<uint16_t>(data + mapStart + 4 * i + 2);
        if (itemNo >= numbers)
            return;
        if (itemNo >= Places.size())
            Places.resize(static_cast<size_t>(itemNo) + 1);
        // The first entry of a number is the one found, as a search finds it.
        if (Places[itemNo].Size < 0)
            Places[itemNo] = {used, size};
        used += size;
    }
    Built = true;
}
