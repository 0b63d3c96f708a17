#include "dbengine/base/TQLMTemporaryStream.h"

#include "dbengine/base/QLMStreams.h"

TQLMTemporaryStream::TQLMTemporaryStream() : memory_(std::make_unique<TQLMMemoryStream>()) {}

TQLMTemporaryStream::~TQLMTemporaryStream() {
    if (file_) {
        file_.reset();
        DeleteTemporaryFile(fileName_);
    }
}

int32_t TQLMTemporaryStream::Write(const void* buffer, int32_t count) {
    if (memory_ && memory_->GetSize() + count > kSpillLimit)
        Spill();
    return Current().Write(buffer, count);
}

void TQLMTemporaryStream::Spill() {
    std::string name = GetTemporaryFileName();
    try {
        auto file = std::make_unique<TQLMFileStream>(name, TQLMFileStream::kCreateMode);
        file->LoadFromStream(*memory_);
        file->SetPosition(memory_->Position());
        file_ = std::move(file);
    } catch (...) {
        DeleteTemporaryFile(name);
        throw;
    }
    fileName_ = std::move(name);
    memory_.reset();
}
