/*
 * Carries out the stream's size and write calls: each raises in read-only mode and otherwise
 * forwards to the compressed stream, then marks the stream modified.
 */
#include "dbengine/storage/TQLMLocalBLOBStream.h"

#include "dbengine/base/EQLMException.h"

// underlying_ is read from ownedUnderlying_ after the move, which works because ownedUnderlying_
// is declared first.
TQLMLocalBLOBStream::TQLMLocalBLOBStream(std::unique_ptr<TQLMStream> underlying,
                                         std::unique_ptr<TQLMCompressedBLOBStream> compressed,
                                         int32_t fieldNo, uint8_t openMode, TQLMCursor* cursor)
    : ownedUnderlying_(std::move(underlying)), underlying_(ownedUnderlying_.get()),
      compressed_(std::move(compressed)), fieldNo_(fieldNo), openMode_(openMode), cursor_(cursor) {}

TQLMLocalBLOBStream::~TQLMLocalBLOBStream() {
    compressed_.reset();
    ownedUnderlying_.reset();
}

void TQLMLocalBLOBStream::SetSize(int64_t size) {
    if (openMode_ == omRead)
        throw EQLMException(10116, "Cannot write to read only stream");
    compressed_->SetSize(size);
    Modified = true;
}

int32_t TQLMLocalBLOBStream::Write(const void* buffer, int32_t count) {
    if (openMode_ == omRead)
        throw EQLMException(10115, "Cannot write to read only stream");
    const int32_t written = compressed_->Write(buffer, count);
    // A write that moved no bytes, such as count 0, leaves Modified as it was.
    if (written > 0)
        Modified = true;
    return written;
}
