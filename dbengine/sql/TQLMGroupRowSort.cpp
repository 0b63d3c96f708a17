/*
 * Appends each key and its record back to back into one string, with each entry holding the offset
 * and the two sizes. Finish stable-sorts the entries by key bytes, and Next steps through them,
 * marking a key that equals the one before.
 */
#include "dbengine/sql/TQLMGroupRowSort.h"

#include <algorithm>

void TQLMGroupRowSort::Add(std::string_view key, std::string_view record) {
    entries_.push_back(
        {bytes_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(record.size())});
    bytes_.append(key);
    bytes_.append(record);
}

bool TQLMGroupRowSort::Finish() {
    std::stable_sort(entries_.begin(), entries_.end(), [&](const TEntry& a, const TEntry& b) {
        return std::string_view(bytes_).substr(a.At, a.KeySize) <
               std::string_view(bytes_).substr(b.At, b.KeySize);
    });
    next_ = 0;
    equal_ = false;
    return !entries_.empty();
}

// Once Next returns false, the position is past the last entry, where Key and Record must not be
// read.
bool TQLMGroupRowSort::Next() {
    if (next_ >= entries_.size())
        return false;
    const std::string_view before = Key();
    ++next_;
    if (next_ >= entries_.size())
        return false;
    equal_ = Key() == before;
    return true;
}

std::string_view TQLMGroupRowSort::Key() const {
    const TEntry& entry = entries_[next_];
    return std::string_view(bytes_).substr(entry.At, entry.KeySize);
}

std::string_view TQLMGroupRowSort::Record() const {
    const TEntry& entry = entries_[next_];
    return std::string_view(bytes_).substr(entry.At + entry.KeySize, entry.RecordSize);
}
