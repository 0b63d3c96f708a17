/*
 * Reads and seeks over bytes held elsewhere. The position is a plain counter that Seek sets
 * without any bounds check, and Read clamps every transfer to the bytes that are there.
 */
#include "dbengine/base/TQLMSpanStream.h"

#include <algorithm>
#include <cstring>

int32_t TQLMSpanStream::Read(void* buffer, int32_t count) {
    const auto size = static_cast<int64_t>(bytes_.size());
    // A position outside [0, size), which Seek may leave, reads nothing and touches no memory.
    if (count <= 0 || position_ < 0 || position_ >= size)
        return 0;
    // Example: with 10 bytes, position 8 and count 5, n = 2.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TQLMSpanStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    const int64_t base = origin == TQLMSeekOrigin::Beginning ? 0
                         : origin == TQLMSeekOrigin::Current ? position_
                                                             : static_cast<int64_t>(bytes_.size());
    position_ = base + offset;
    return position_;
}
