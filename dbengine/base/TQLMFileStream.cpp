#include "dbengine/base/TQLMFileStream.h"

#include "dbengine/base/EQLMException.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int OpenFlags(uint16_t mode) {
    switch (mode & 0x3) {
    case TQLMFileStream::fmOpenWrite:
        return O_WRONLY;
    case TQLMFileStream::fmOpenReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

bool TakeShareLock(int handle, uint16_t mode) {
    bool exclusive =
        mode == TQLMFileStream::fmCreate || (mode & 0xF0) == TQLMFileStream::fmShareExclusive;
    return flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

} // namespace

TQLMFileStream::TQLMFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), mode_(mode) {
    if (mode == fmCreate) {
        handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (handle_ < 0 || !TakeShareLock(handle_, mode) || ::ftruncate(handle_, 0) != 0) {
            if (handle_ >= 0)
                ::close(handle_);
            throw EQLMException::CreateFmt(10104, "Cannot create file. FileName = %s", {fileName});
        }
        return;
    }
    handle_ = ::open(fileName.c_str(), OpenFlags(mode) | O_CLOEXEC);
    if (handle_ < 0 || !TakeShareLock(handle_, mode)) {
        if (handle_ >= 0)
            ::close(handle_);
        throw EQLMException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d",
                                       {fileName, mode});
    }
}

TQLMFileStream::~TQLMFileStream() {
    if (handle_ >= 0)
        ::close(handle_);
}

void TQLMFileStream::SetSize(int64_t size) {
    int64_t position = Position();
    if (::ftruncate(handle_, size) != 0) {
        int error = errno;
        throw EQLMOSError("System Error.  Code: " + std::to_string(error) + ".\n" +
                          std::strerror(error));
    }
    SetPosition(position > size ? size : position);
}

int32_t TQLMFileStream::Read(void* buffer, int32_t count) {
    if (count < 1)
        return 0;
    int32_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
        ssize_t n = ::read(handle_, out + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t TQLMFileStream::Write(const void* buffer, int32_t count) {
    if (count < 1)
        return 0;
    int32_t total = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = ::write(handle_, in + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int64_t TQLMFileStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    int whence = origin == TQLMSeekOrigin::Beginning ? SEEK_SET
                 : origin == TQLMSeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
    off_t result = ::lseek(handle_, offset, whence);
    return result < 0 ? -1 : result;
}
