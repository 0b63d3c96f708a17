#include "dbengine/storage/TQLMTemporaryFile.h"

#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMFileStream.h"

TQLMTemporaryFile::TQLMTemporaryFile() : fileName_(GetTemporaryFileName()) {
    try {
        stream_ = std::make_unique<TQLMFileStream>(fileName_, fmOpenReadWrite | fmShareExclusive);
    } catch (...) {
        DeleteTemporaryFile(fileName_);
        throw;
    }
}

TQLMTemporaryFile::~TQLMTemporaryFile() {
    stream_.reset();
    DeleteTemporaryFile(fileName_);
}

int64_t TQLMTemporaryFile::Size() const {
    return stream_->GetSize();
}

void TQLMTemporaryFile::Clear() {
    stream_->SetSize(0);
    stream_->SetPosition(0);
}
