#pragma once

#include <cstdint>

// The byte stream the LZ compressor reads and writes in stream mode: a
// position, a size and plain reads and writes. Read and Write return the bytes
// moved (fewer than asked at the end of the data; a negative count is a
// failure); the compressor checks every count.
class TLzStream {
public:
    virtual ~TLzStream() = default;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Position() const = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Size() const = 0;
};
