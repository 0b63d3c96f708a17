#pragma once

#include "dbengine/base/TQLMStream.h"
#include "platform/os/TFileStream.h"

#include <cstdint>
#include <memory>
#include <string>

// A stream over one file, named by a Windows-form path (or a native path
// starting with '/'), opened with a mode word of the platform's file stream
// (fmOpenRead ... or'ed with fmShareExclusive ...; see
// platform/os/TFileStream.h, which also keeps the share modes between opens).
// The engine's create mode is 0xFFFF.
class TQLMFileStream : public TQLMStream {
public:
    static constexpr uint16_t kCreateMode = 0xFFFF;

    // kCreateMode (or the platform's fmCreate) creates the file, emptying an
    // existing one (10104 on failure); any other mode opens it (10105).
    TQLMFileStream(const std::string& fileName, uint32_t mode);
    // Over a file the platform opened (a nameless temporary file).
    explicit TQLMFileStream(TFileStream file);

    // A failed system call moves 0 bytes; a failed seek gives -1.
    void SetSize(int64_t size) override; // raises the platform's EOSError
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;
    // A read or write forgets the reason of the failures before it.
    std::string FailureCause() const override { return failure_; }

    const std::string& FileName() const noexcept { return fileName_; }
    uint32_t Mode() const noexcept { return mode_; }
    // The open file's descriptor, for transfers at an offset.
    int Handle() const noexcept { return file_->Handle(); }

private:
    std::unique_ptr<TFileStream> file_;
    std::string fileName_;
    uint32_t mode_;
    std::string failure_;
};
