#pragma once

#include "dbengine/base/TQLMCompressedBLOBStream.h"
#include "dbengine/base/TQLMStream.h"

#include <cstdint>
#include <memory>

class TQLMCursor;

// The stream a cursor hands out for one BLOB column of its current record.
// The table object builds it over a compressed BLOB stream, which works on
// a stream holding the stored value; this class adds the open mode and
// refuses writes in read-only mode. A write or size change marks it
// modified: only modified streams are stored when the BLOB is closed.
class TQLMLocalBLOBStream : public TQLMStream {
public:
    enum TOpenMode : uint8_t { omWrite = 0, omRead = 1, omReadWrite = 2 };

    // Owns both streams; `compressed` works on `underlying`.
    TQLMLocalBLOBStream(std::unique_ptr<TQLMStream> underlying,
                        std::unique_ptr<TQLMCompressedBLOBStream> compressed, int32_t fieldNo,
                        uint8_t openMode, TQLMCursor* cursor);
    // The underlying stream goes after the compressed one that works on it.
    ~TQLMLocalBLOBStream() override;

    int64_t GetSize() override { return compressed_->GetSize(); }
    // 10116 in read-only mode.
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override { return compressed_->Read(buffer, count); }
    // 10115 in read-only mode.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override {
        return compressed_->Seek(offset, origin);
    }

    TQLMCompressedBLOBStream& Compressed() const noexcept { return *compressed_; }
    // The stored bytes of the value.
    TQLMStream& Underlying() const noexcept { return *underlying_; }
    uint8_t OpenMode() const noexcept { return openMode_; }
    int32_t FieldNo() const noexcept { return fieldNo_; }
    TQLMCursor* Cursor() const noexcept { return cursor_; }

    bool Modified = false;

private:
    std::unique_ptr<TQLMStream> ownedUnderlying_;
    TQLMStream* underlying_;
    std::unique_ptr<TQLMCompressedBLOBStream> compressed_;
    int32_t fieldNo_;
    uint8_t openMode_;
    TQLMCursor* cursor_;
};
