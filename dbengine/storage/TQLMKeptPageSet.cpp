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
      places_(PlacesFor(kBytes, manager)) {}

TQLMKeptPage& TQLMKeptPageSet::Open(std::unique_ptr<TQLMKeptPage>& place) {
    place = std::make_unique<TQLMKeptPage>(manager_);
    return *place;
}

void TQLMKeptPageSet::Grow(uint32_t number) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPlaces))
        return;
    places_.resize(std::min(std::max(size_t{number} + 1, places_.size() * 2), maxPlaces_));
}
