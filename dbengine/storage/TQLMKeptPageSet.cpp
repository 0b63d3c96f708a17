#include "dbengine/storage/TQLMKeptPageSet.h"

#include "dbengine/base/QLMShortcuts.h"

#include <algorithm>

namespace {

constexpr size_t kWindow = 64;
// Returns make at least this share of the reads (one in kShare) where a
// walk hops; a scan in storage order reads a page's rows in a row.
constexpr size_t kShare = 32;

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

// Reads that come back to pages while they hop from page to page (an ask
// here is a read of another page than the place's last) make a good share
// of all reads; a scan in storage order reads each page's rows one after
// another and comes back, if at all, once a page.
uint32_t TQLMKeptPageSet::Ask(uint32_t number, uint32_t slot) {
    highest_ = std::max(highest_, number);
    asked_[slot].Last = static_cast<int32_t>(number);
    // Only a step back counts: a walk that reads a table a second time in
    // storage order (a filter's pass over the rows it marked) comes to
    // every page again, but no sooner than a walk that keeps none would.
    const bool back = number < lastAsked_;
    lastAsked_ = number;
    if (Mark(number) && back)
        ++returns_;
    // Only the reads of late count: a scan long ago holds no walk back.
    if (reads_ > kWindow * places_.size()) {
        reads_ /= 2;
        returns_ /= 2;
    }
    if (returns_ < places_.size() / 4 || returns_ * kShare < reads_ ||
        places_.size() >= maxPlaces_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPlaces))
        return slot;
    Grow();
    return number % static_cast<uint32_t>(places_.size());
}

bool TQLMKeptPageSet::Mark(uint32_t number) {
    if (number >= kMarkedPages)
        return false;
    if (number >= read_.size())
        read_.resize(std::max<size_t>(number + 1, read_.size() * 2));
    const bool before = read_[number];
    read_[number] = true;
    return before;
}

// Only while the stamp stands from one offer to the next: where pages keep
// changing between reads (rows read and changed in turn), a copy for each
// read would be made only to be dropped.
bool TQLMKeptPageSet::Settles() {
    if (places_.size() < maxPlaces_ || highest_ < places_.size() ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPlaces))
        return false;
    TQLMPageManager::TStamp now;
    const bool known = manager_.TakeStamp(now);
    const bool steady = known && lastOffer_ && *lastOffer_ == now;
    lastOffer_.reset();
    if (known)
        lastOffer_ = now;
    return steady;
}

void TQLMKeptPageSet::Grow() {
    const size_t size = std::min(std::max(size_t{highest_} + 1, places_.size() * 2), maxPlaces_);
    places_.resize(size);
    asked_.assign(size, TAsked{});
    returns_ = 0;
    reads_ = 0;
}
