#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Values of 64 bits (record IDs packed), each held once. While the values
// come in rising order (a scan of a key whose records were stored in key
// order) they are only appended to a sorted list: no probe, no rehashing.
// The first value out of order moves them into one block of open-addressed
// slots, where each later value costs a probe and the block grows by doubling.
class TQLMPackedIDSet {
public:
    // False when the value was there already.
    bool Insert(uint64_t value);
    bool Contains(uint64_t value) const noexcept;
    size_t Size() const noexcept { return size_; }

private:
    bool InsertHashed(uint64_t value);
    // The slot holding `value`, else the free slot where it would go.
    size_t SlotOf(uint64_t value) const noexcept;
    // Makes a block of slots for at least `count` values and puts every held
    // value into it.
    void Rehash(size_t count);

    static constexpr uint64_t kFree = ~uint64_t{0};
    std::vector<uint64_t> rising_; // every value, while they came in rising order
    std::vector<uint64_t> slots_;  // a power of two of them, at most half used
    int shift_ = 64;               // 64 less the power of two of the slot count
    size_t size_ = 0;
    bool holdsFree_ = false; // the value that marks free slots, held aside
};
