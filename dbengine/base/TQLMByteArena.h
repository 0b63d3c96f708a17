#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Bytes taken a piece after another, in blocks that stay where they are
// until the arena is cleared, so that a piece's address holds while the
// arena grows: nothing is copied as it fills. The blocks grow from 4 KB to
// 1 MB as they are taken, each page of them coming as it is first written;
// a piece larger than a quarter of the largest block takes one of its own.
class TQLMByteArena {
public:
    // Room for a piece of `size` bytes.
    uint8_t* Take(size_t size) {
        if (size > left_)
            return TakeBeyond(size);
        uint8_t* taken = at_;
        at_ += size;
        left_ -= size;
        return taken;
    }
    // The bytes of the blocks held.
    size_t Bytes() const noexcept { return bytes_; }
    // Gives every block back.
    void Clear() noexcept;

private:
    uint8_t* TakeBeyond(size_t size);

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t nextSize_ = kLeastBlockBytes;
    uint8_t* at_ = nullptr;
    size_t left_ = 0;
    size_t bytes_ = 0;

    static constexpr size_t kLeastBlockBytes = size_t{4} << 10;
    static constexpr size_t kMostBlockBytes = size_t{1} << 20;
};
