/*
 * Wraps the stream CreateTemporaryFile makes at construction, forwarding size queries and
 * truncation to it.
 */
#include "dbengine/storage/TQLMTemporaryFile.h"

#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"

TQLMTemporaryFile::TQLMTemporaryFile() : stream_(CreateTemporaryFile()) {}

TQLMTemporaryFile::~TQLMTemporaryFile() = default;

int64_t TQLMTemporaryFile::Size() const {
    return stream_->GetSize();
}

void TQLMTemporaryFile::Clear() {
    stream_->SetSize(0);
    // Also rewinds, so the next write starts at offset 0.
    stream_->SetPosition(0);
}
