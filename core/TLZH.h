#pragma once

#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ElzhException : public Exception {
    using Exception::Exception;
};

// The tight coder: LZSS over a 4,096-byte ring (the first 4,036 bytes preset
// to spaces, matches of 3 to 60 bytes) with an adaptive Huffman code of 314
// symbols (256 literals, 58 match lengths); match positions are sent as their
// upper 6 bits through the fixed prefix code and their lower 6 bits plain.
// Bits go most significant first; the last byte is padded with zeros. The
// stream has no framing: the caller keeps the original length.
class TLZH {
public:
    // Fills buffer with up to `count` bytes; returns how many (0 at the end).
    using TReader = std::function<int(uint8_t* buffer, int count)>;
    // Takes `count` bytes.
    using TWriter = std::function<void(const uint8_t* buffer, int count)>;

    // Codes everything the reader gives; returns the bytes written.
    int64_t Encode(const TReader& read, const TWriter& write);
    // Restores `length` bytes. Input past its end reads as zeros, up to a few
    // bytes of slack for the final code; a stream that needs more than that
    // is damaged and raises ElzhException.
    void Decode(int64_t length, const TReader& read, const TWriter& write);

    // The ring, search trees and Huffman tree of one run (TLZH.cpp).
    struct TTables;

private:
    static std::unique_ptr<TTables> Allocate();
};
