#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <vector>

class ELzrw1KHCompressor : public Exception {
    using Exception::Exception;
};

// The fast LZ77 coder with run-length items (the LZRW1/KH method), one slice
// of at most 32,768 bytes at a time. A block is a flag byte, 0x40 for a
// compressed body or 0x80 for the slice stored as it is, then the body.
class TLZR {
public:
    static constexpr int kSliceSize = 32768;
    // Room a block buffer needs: the stored form plus the slack that a
    // compressed body may run past the slice before it is given up.
    static constexpr int kBufferSize = kSliceSize + 16;
    static constexpr uint8_t kFlagCompressed = 0x40;
    static constexpr uint8_t kFlagStored = 0x80;

    TLZR();

    // Codes src[0..length) into dst (kBufferSize bytes); returns the block's
    // length, at most length + 1.
    int Compress(const uint8_t* src, int length, uint8_t* dst);
    // Restores a block of `length` bytes into dst (kSliceSize bytes); returns
    // the bytes restored. A block that does not decode within those bounds
    // raises ELzrw1KHCompressor.
    int Decompress(const uint8_t* src, int length, uint8_t* dst) const;

private:
    std::vector<uint16_t> hash_; // 4,096 positions, 0xFFFF when unused
};
