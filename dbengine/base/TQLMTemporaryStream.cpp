#include "dbengine/base/TQLMTemporaryStream.h"

#include "dbengine/base/QLMStreams.h"

#include <unistd.h>

TQLMTemporaryStream::TQLMTemporaryStream() : memory_(std::make_unique<TQLMMemoryStream>()) {}

TQLMTemporaryStream::~TQLMTemporaryStream() {
    if (file_) {
        file_.reset();
        ::unlink(fileName_.c_str());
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
        auto file = std::make_unique<TQLMFileStream>(name, TQLMFileStream::fmCreate);
        file->LoadFromStream(*memory_);
        file->SetPosition(memory_->Position());
        file_ = std::move(file);
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    fileName_ = std::move(name);
    memory_.reset();
}
