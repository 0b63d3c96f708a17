#include "dbengine/storage/TQLMKeyTextCache.h"

const std::string* TQLMKeyTextCache::Find(int64_t offset) const {
    const auto kept = texts_.find(offset);
    return kept != texts_.end() ? &kept->second : nullptr;
}

void TQLMKeyTextCache::Keep(int64_t offset, const std::string& text) {
    if (bytes_ + text.size() > kMostBytes)
        Clear();
    if (texts_.try_emplace(offset, text).second)
        bytes_ += text.size();
}

void TQLMKeyTextCache::Clear() noexcept {
    texts_.clear();
    bytes_ = 0;
}
