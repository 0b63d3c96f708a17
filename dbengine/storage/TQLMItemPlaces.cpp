#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/QLMBytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Page numbers marked as looked at go up to this one.
constexpr uint32_t kMarkedPages = 1u << 24;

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
    if (pages_[SlotOf(page.PageNo)].SameMap(page)) {
        TPageMap& cached = pages_[SlotOf(page.PageNo)];
        if (!cached.Built)
            cached.Build(page);
        return;
    }
    Taken(page.PageNo);
    TPageMap& cached = pages_[SlotOf(page.PageNo)];
    cached.PageNo = page.PageNo;
    cached.DataSize = page.GetDataSize();
    const uint8_t* end = page.GetData() + cached.DataSize;
    cached.Map.assign(end - MapBytes(page), end);
    cached.Built = false;
}

void TQLMItemPlaces::Taken(int32_t pageNo) {
    const auto number = static_cast<uint32_t>(pageNo);
    if (pageNo < 0 || number >= kMarkedPages)
        return;
    highest_ = std::max(highest_, number);
    if (number >= looked_.size())
        looked_.resize(std::max<size_t>(number + 1, looked_.size() * 2));
    const bool before = looked_[number];
    looked_[number] = true;
    if (!before || pages_[SlotOf(pageNo)].PageNo == pageNo)
        return;
    if (++returns_ >= pages_.size() / 4 && pages_.size() < kMaxPages &&
        QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPlaces))
        Grow();
}

void TQLMItemPlaces::Grow() {
    const size_t size = std::min(std::max(size_t{highest_} + 1, pages_.size() * 2), kMaxPages);
    std::vector<TPageMap> kept = std::move(pages_);
    pages_.assign(size, TPageMap{});
    for (TPageMap& one : kept)
        if (one.PageNo >= 0 && pages_[SlotOf(one.PageNo)].PageNo < 0)
            pages_[SlotOf(one.PageNo)] = std::move(one);
    returns_ = 0;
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
