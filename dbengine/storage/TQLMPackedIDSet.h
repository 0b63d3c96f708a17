#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Values of 64 bits (record IDs packed), each held once, in one block of
// open-addressed slots: a scan that notes every record it reports costs a
// probe per record and allocates only when the block grows.
class TQLMPackedIDSet {
public:
    // False when the value was there already.
    bool Insert(uint64_t value);
    bool Contains(uint64_t value) const noexcept;
    size_t Size() const noexcept { return size_; }

private:
    // The slot holding `value`, else the free slot where it would go.
    size_t SlotOf(uint64_t value) const noexcept;
    void Grow();

    static constexpr uint64_t kFree = ~uint64_t{0};
    std::vector<uint64_t> slots_; // a power of two of them, at most half used
    size_t size_ = 0;
    bool holdsFree_ = false; // the value that marks free slots, held aside
};
