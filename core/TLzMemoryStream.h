#pragma once

#include "core/TLzStream.h"

#include <string>

// A stream over bytes in memory, growing as it is written.
class TLzMemoryStream : public TLzStream {
public:
    TLzMemoryStream() = default;
    explicit TLzMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Position() const override { return position_; }
    void SetPosition(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    // Cuts or grows (with zeros) the data; the position stays within it.
    void SetSize(int64_t size);
    const std::string& Bytes() const noexcept { return bytes_; }

private:
    std::string bytes_;
    int64_t position_ = 0;
};
