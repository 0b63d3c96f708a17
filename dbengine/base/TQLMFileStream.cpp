/*
 * Wraps the platform file stream. On open it turns the platform's exceptions into engine errors
 * 10104 or 10105. On read, write and seek it turns them into a 0 or -1 result plus a message kept
 * for FailureCause. The wrapped stream is owned and lives as long as this object.
 */
#include "dbengine/base/TQLMFileStream.h"

#include "dbengine/base/EQLMException.h"

TQLMFileStream::TQLMFileStream(const std::string& fileName, uint32_t mode)
    : fileName_(fileName), mode_(mode) {
    // A mode whose bits 8-15 equal fmCreate also creates; the file is then opened with plain
    // fmCreate, and the mode's other bits are not passed on.
    bool create = mode == kCreateMode || (mode & 0xFF00) == fmCreate;
    try {
        file_ = std::make_unique<TFileStream>(fileName, create ? uint32_t{fmCreate} : mode);
    } catch (const Exception&) {
        if (create)
            throw EQLMException::CreateFmt(10104, "Cannot create file. FileName = %s", {fileName});
        throw EQLMException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d",
                                       {fileName, mode});
    }
}

// fileName_ reads file_, which works because file_ is declared, and so initialised, first.
TQLMFileStream::TQLMFileStream(TFileStream file)
    : file_(std::make_unique<TFileStream>(std::move(file))), fileName_(file_->FileName()),
      mode_(kCreateMode) {}

void TQLMFileStream::SetSize(int64_t size) {
    int64_t position = Position();
    file_->SetSize(size);
    // Keeps the position unless truncation passes it: position 100 after SetSize(40) becomes 40.
    SetPosition(position > size ? size : position);
}

int32_t TQLMFileStream::Read(void* buffer, int32_t count) {
    // Cleared first so FailureCause reflects only this call.
    failure_.clear();
    // A zero or negative count returns before the platform stream is touched.
    if (count < 1)
        return 0;
    try {
        return static_cast<int32_t>(file_->Read(buffer, count));
    } catch (const Exception& e) {
        failure_ = e.Message();
        return 0;
    }
}

int32_t TQLMFileStream::Write(const void* buffer, int32_t count) {
    failure_.clear();
    if (count < 1)
        return 0;
    try {
        return static_cast<int32_t>(file_->Write(buffer, count));
    } catch (const Exception& e) {
        failure_ = e.Message();
        return 0;
    }
}

int64_t TQLMFileStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    // Every origin other than Beginning and Current maps to the end.
    TSeekOrigin from = origin == TQLMSeekOrigin::Beginning ? TSeekOrigin::soBeginning
                       : origin == TQLMSeekOrigin::Current ? TSeekOrigin::soCurrent
                                                           : TSeekOrigin::soEnd;
    // Unlike Read and Write, Seek does not clear failure_, so an earlier message survives a
    // successful seek.
    try {
        return file_->Seek(offset, from);
    } catch (const Exception& e) {
        failure_ = e.Message();
        return -1;
    }
}
