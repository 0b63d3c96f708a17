#include "dbengine/storage/TQLMKeptPageSet.h"

#include "dbengine/base/QLMShortcuts.h"

#include <algorithm>

namespace {

size_t PlacesFor(int32_t bytes, const TQLMPageManager& manager) {
    return static_cast<size_t>(
        std::max(bytes / std::max(manager.PageSize(), 512), TQLMKeptPageSet::kMinPlaces));
}

} // namespace

TQLMKeptPageSet::TQLMKeptPageSet(TQLMPageManager& manager)
    : manager_(manager), maxPlaces_(PlacesFor(kMaxBytes, manager)),
      places_(PlacesFor(kBytes, manager)), asked_(places_.size()) {}

TQLMKeptPage& TQLMKeptPageSet::Open(std::unique_ptr<TQLMKeptPage>& place) {
    place = std::make_unique<TQLMKeptPage>(manager_);
    return *place;
}

uint32_t TQLMKeptPageSet::Ask(uint32_t number, uint32_t slot) {
    highest_ = std::max(highest_, number);
    TAsked& asked = asked_[slot];
    const auto pageNo = static_cast<int32_t>(number);
    if (asked.Before == pageNo)
        ++returns_;
    asked.Before = asked.Last;
    asked.Last = pageNo;
    if (returns_ < places_.size() / 4 || places_.size() >= maxPlaces_ ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPlaces))
        return slot;
    Grow();
    return number % static_cast<uint32_t>(places_.size());
}

void TQLMKeptPageSet::Grow() {
    const size_t size = std::min(std::max(size_t{highest_} + 1, places_.size() * 2), maxPlaces_);
    places_.resize(size);
    asked_.assign(size, TAsked{});
    returns_ = 0;
}
