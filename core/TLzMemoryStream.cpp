/*
 * Keeps the data in a string with a cursor. Reads stop at the end of the data, writes past the end
 * grow the string, and the position never goes below zero.
 */
#include "core/TLzMemoryStream.h"

#include <algorithm>
#include <cstring>

int64_t TLzMemoryStream::Read(void* buffer, int64_t count) {
    // Moves the smaller of the bytes left and the bytes asked, never below zero. With 10 bytes,
    // position 8 and count 5 it moves 2. A position past the end or a negative count moves 0.
    const int64_t moved = std::clamp<int64_t>(Size() - position_, 0, std::max<int64_t>(count, 0));
    if (moved > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(moved));
        position_ += moved;
    }
    return moved;
}

int64_t TLzMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    if (position_ + count > Size()) {
        // When the position lies past the end, the resize fills the gap with zero bytes before the
        // copy.
        bytes_.resize(static_cast<size_t>(position_ + count));
    }
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

void TLzMemoryStream::SetPosition(int64_t position) {
    position_ = std::max<int64_t>(position, 0);
}

void TLzMemoryStream::SetSize(int64_t size) {
    bytes_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    position_ = std::min(position_, Size());
}
