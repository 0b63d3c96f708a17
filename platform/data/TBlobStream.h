#pragma once

#include "platform/data/DataTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TField;

// Stream access to a blob field's value. Reading works on a copy of the value;
// writing (bmWrite starts empty, bmReadWrite from the value) reaches the field
// by Commit(), or when the stream is destroyed (where a failure can only be
// swallowed, so call Commit() when errors matter). The dataset must be in edit
// or insert state for the writing modes.
class TBlobStream {
public:
    TBlobStream(TField& field, TBlobStreamMode mode);
    ~TBlobStream();
    TBlobStream(const TBlobStream&) = delete;
    TBlobStream& operator=(const TBlobStream&) = delete;

    size_t Read(void* buffer, size_t count);
    size_t Write(const void* buffer, size_t count);
    enum Origin { soBeginning, soCurrent, soEnd };
    int64_t Seek(int64_t offset, Origin origin);
    int64_t Position() const noexcept { return static_cast<int64_t>(position_); }
    int64_t Size() const noexcept { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size);
    void Truncate() { SetSize(Position()); }

    // The whole value as bytes.
    const std::string& Data() const noexcept { return data_; }
    void Commit();

private:
    void CheckWritable() const;

    TField& field_;
    TBlobStreamMode mode_;
    std::string data_;
    size_t position_ = 0;
    bool dirty_ = false;
};
