#include "dbengine/storage/TQLMKeptPageSet.h"

#include <algorithm>

TQLMKeptPageSet::TQLMKeptPageSet(TQLMPageManager& manager)
    : manager_(manager), places_(static_cast<size_t>(
                             std::max(kBytes / std::max(manager.PageSize(), 512), kMinPlaces))) {}

TQLMKeptPage& TQLMKeptPageSet::Open(std::unique_ptr<TQLMKeptPage>& place) {
    place = std::make_unique<TQLMKeptPage>(manager_);
    return *place;
}
