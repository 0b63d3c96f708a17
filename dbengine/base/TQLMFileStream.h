#pragma once

#include "dbengine/base/TQLMStream.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>

// An operating-system call on an open file failed (for example cutting it).
class EQLMOSError : public Exception {
public:
    using Exception::Exception;
};

// A stream over one file, opened with Delphi-style mode words. Share modes
// are kept with flock() on the open file: an exclusive open takes an
// exclusive lock, every other open a shared one, so an exclusive open fails
// while the file is open elsewhere (also in another process) and the reverse.
class TQLMFileStream : public TQLMStream {
public:
    static constexpr uint16_t fmCreate = 0xFFFF;
    static constexpr uint16_t fmOpenRead = 0x0000;
    static constexpr uint16_t fmOpenWrite = 0x0001;
    static constexpr uint16_t fmOpenReadWrite = 0x0002;
    static constexpr uint16_t fmShareExclusive = 0x0010;
    static constexpr uint16_t fmShareDenyWrite = 0x0020;
    static constexpr uint16_t fmShareDenyRead = 0x0030;
    static constexpr uint16_t fmShareDenyNone = 0x0040;

    // fmCreate creates the file (truncating an existing one, 10104 on
    // failure); any other mode opens it (10105 on failure).
    TQLMFileStream(const std::string& fileName, uint16_t mode);
    ~TQLMFileStream() override;

    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    const std::string& FileName() const noexcept { return fileName_; }
    uint16_t Mode() const noexcept { return mode_; }

private:
    int handle_ = -1;
    std::string fileName_;
    uint16_t mode_;
};
