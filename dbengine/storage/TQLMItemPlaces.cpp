#include "dbengine/storage/TQLMItemPlaces.h"

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/QLMBytes.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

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

bool TQLMItemPlaces::TPageMap::SameMapAsked(const TQLMPage& page, const TVouch* vouch) {
    if (!vouch || !QLMShortcuts::On(QLMShortcuts::TShortcut::VouchedPlaces)) {
        Vouched = false;
        return SameMap(page);
    }
    if (Vouched && Voucher == *vouch && page.PageNo == PageNo) {
        if (InvariantChecks::Enabled() && !SameMap(page))
            throw std::logic_error("item places served for a vouched copy of page " +
                                   std::to_string(page.PageNo) + " whose map differs");
        return true;
    }
    Vouched = SameMap(page);
    Voucher = *vouch;
    return Vouched;
}

bool TQLMItemPlaces::FindKeptEntry(const TQLMPage& page, uint16_t itemNo, TEntry& entry) {
    TPageMap& cached = pages_[SlotOf(page.PageNo)];
    if (!cached.SameMap(page))
        return false;
    if (!cached.Built)
        cached.Build(page);
    if (!cached.Built)
        return false;
    entry = cached.EntryOf(itemNo);
    return true;
}

void TQLMItemPlaces::Removed(const TQLMPage& page, uint16_t itemNo, const TEntry& entry) {
    TPageMap& cached = pages_[SlotOf(page.PageNo)];
    const size_t bytes = MapBytes(page);
    cached.Vouched = false; // the page changed: no copy stands for it now
    cached.Map.resize(bytes);
    std::memcpy(cached.Map.data(), page.GetData() + cached.DataSize - bytes, bytes);
    if (cached.RemovalCount == TPageMap::kRemovals) {
        cached.Build(page);
        return;
    }
    cached.Places[itemNo].At = -1;
    cached.Removals[static_cast<size_t>(cached.RemovalCount++)] = {entry.Index, entry.Size};
    cached.Total -= entry.Size;
}

void TQLMItemPlaces::Seen(const TQLMPage& page, const TVouch* vouch) {
    if (pages_.empty())
        pages_.resize(kPages);
    if (pages_[SlotOf(page.PageNo)].SameMapVouched(page, vouch)) {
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
    cached.Vouched = vouch && QLMShortcuts::On(QLMShortcuts::TShortcut::VouchedPlaces);
    if (cached.Vouched)
        cached.Voucher = *vouch;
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
    Built = false;
    RemovalCount = 0;
    // An offset fits the low half of a place.
    if (DataSize > 0x10000)
        return;
    const uint8_t* data = page.GetData();
    const uint16_t count = GetLE<uint16_t>(data + DataSize - 2);
    const uint8_t* map = data + DataSize - 2 - 4 * count;
    // Numbers are given lowest free first; a map with far larger ones is
    // left to the search.
    const int32_t numbers = count * 2 + 64;
    if (Places.size() < static_cast<size_t>(numbers))
        Places.resize(static_cast<size_t>(numbers));
    TPlace* places = Places.data();
    std::fill_n(places, numbers, TPlace{});
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto entry = GetLE<uint32_t>(map + 4 * i);
        const auto itemNo = static_cast<int32_t>(entry & 0xFFFF);
        // A number twice is damage: the search finds the first, and once
        // that goes the second, which places by number cannot follow.
        if (itemNo >= numbers || places[itemNo].At >= 0)
            return;
        const auto size = static_cast<int32_t>(entry >> 16);
        places[itemNo] = {i << 16 | used, size};
        used += size;
    }
    // Offsets up to the data area's size fit; places past it are never
    // answered.
    if (used > DataSize)
        return;
    Total = used;
    Numbers = numbers;
    Built = true;
}
