#pragma once

#include <cstdint>
#include <vector>

// Integers that lie close together, kept as one bit each over the range from
// the least to the greatest: a lookup reads one word of a bitmap of a few
// bits per integer, where a hash table of the same integers spends tens of
// bytes on each and a lookup lands anywhere in them, past the caches once
// the integers run into the hundreds of thousands.
class TQLMDenseIntegerSet {
public:
    // The bitmap may take at most this many bits per integer given.
    static constexpr uint64_t kMostBitsPerNumber = 64;

    // Takes `numbers` (in any order, repeats allowed) when they lie close
    // enough together; false, and empty, otherwise or for no numbers.
    bool Build(const std::vector<int64_t>& numbers);
    bool Contains(int64_t number) const noexcept {
        const uint64_t offset = static_cast<uint64_t>(number) - static_cast<uint64_t>(least_);
        return offset <= span_ && ((words_[offset >> 6] >> (offset & 63)) & 1) != 0;
    }

private:
    int64_t least_ = 0;
    uint64_t span_ = 0; // greatest minus least
    std::vector<uint64_t> words_;
};
