#include "dbengine/storage/TQLMKeptPageSet.h"

#include <algorithm>

TQLMKeptPageSet::TQLMKeptPageSet(TQLMPageManager& manager) {
    const int32_t pageSize = std::max(manager.PageSize(), 512);
    const int32_t places = std::max(kBytes / pageSize, kMinPlaces);
    places_.reserve(static_cast<size_t>(places));
    for (int32_t i = 0; i < places; ++i)
        places_.push_back(std::make_unique<TQLMKeptPage>(manager));
}
