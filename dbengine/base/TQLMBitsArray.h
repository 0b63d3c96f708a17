#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"

#include <cstdint>

class TQLMStream;

// Bit i of a byte buffer: byte i div 8, mask 1 shl (i mod 8). The record
// buffers' null bits use this order (bit set = field is null).
bool GetBufferBit(int32_t index, const void* buffer);
void SetBufferBit(bool value, int32_t index, void* buffer);

// A map of bits in one memory-manager block (free-slot maps, null bits)
// that keeps the number of bits set.
// Stream form: int32 bit count, int32 set-bit count, ceil(bit count / 8) bytes.
class TQLMBitsArray {
public:
    TQLMBitsArray() = default;

    // New bits are clear; shrinking drops the bits past the end and counts
    // the set bits again.
    void SetBitCount(int32_t count);
    bool GetBit(int32_t index) const;       // 10394 for an index outside the map
    void SetBit(int32_t index, bool value); // 10395 for an index outside the map
    // The first bit from 0 upward that equals `value`.
    bool FindFirstBit(bool value, int32_t& index) const;

    void LoadFromStream(TQLMStream& stream);
    void SaveToStream(TQLMStream& stream) const;

    int32_t BitCount() const noexcept { return bitCount_; }
    int32_t SetBitCountValue() const noexcept { return setCount_; }
    const uint8_t* Bits() const noexcept { return bits_.Bytes(); }

private:
    static int32_t ByteCount(int32_t bits) { return static_cast<int32_t>((int64_t{bits} + 7) / 8); }

    TQLMMemoryBlock bits_;
    int32_t bitCount_ = 0;
    int32_t setCount_ = 0;
};
