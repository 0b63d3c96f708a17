#include "dbengine/storage/TQLMOSFileSystem.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

class TOSFile : public TQLMFileIO {
public:
    TOSFile(TFileStream stream) : stream_(std::move(stream)) {}

    // One positioned read, without moving the stream: a page read is one
    // system call instead of a seek and a read.
    int64_t ReadAt(void* buffer, int64_t position, int64_t count) override {
        auto* out = static_cast<char*>(buffer);
        int64_t total = 0;
        while (total < count) {
            const ssize_t n = pread(File().Handle(), out + total,
                                    static_cast<size_t>(count - total), position + total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EReadError(EOSError::Describe("Cannot read from", File().FileName(), errno),
                                 errno);
            if (n == 0)
                break;
            total += n;
        }
        return total;
    }
    // Likewise one positioned write: a commit writes each page by itself.
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        const auto* in = static_cast<const char*>(buffer);
        int64_t total = 0;
        while (total < count) {
            const ssize_t n = pwrite(File().Handle(), in + total,
                                     static_cast<size_t>(count - total), position + total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EWriteError(EOSError::Describe("Cannot write to", File().FileName(), errno),
                                  errno);
            total += n;
        }
    }
    int64_t Size() override { return File().Size(); }
    // The stream's own position is never used (every transfer is
    // positioned), so the size is set without the stream asking for and
    // moving its position: a file that grows page by page sets its size for
    // every page.
    void SetSize(int64_t size) override {
        if (ftruncate(File().Handle(), size) != 0)
            throw EOSError(EOSError::Describe("Cannot set the size of", File().FileName(), errno),
                           errno);
    }
    void Flush() override { File().Flush(); }
    void Close() override {
        if (stream_ && stream_->CanWrite())
            stream_->Flush();
        stream_.reset();
    }
    // Open-file-description locks: they belong to this open, not to the
    // process, so two opens in one process keep each other out too.
    bool TryLock(int64_t position, int64_t length, bool exclusive) override {
        if (SetLock(position, length, exclusive ? F_WRLCK : F_RDLCK))
            return true;
        if (errno == EAGAIN || errno == EACCES)
            return false;
        throw EOSError(EOSError::Describe("Cannot lock", File().FileName(), errno), errno);
    }
    void Unlock(int64_t position, int64_t length) override { SetLock(position, length, F_UNLCK); }
    bool CanLock(int64_t position, int64_t length, bool exclusive) override {
        struct flock lock {};
        lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = position;
        lock.l_len = length;
        if (fcntl(File().Handle(), F_OFD_GETLK, &lock) != 0)
            throw EOSError(EOSError::Describe("Cannot test lock on", File().FileName(), errno),
                           errno);
        return lock.l_type == F_UNLCK;
    }

private:
    TFileStream& File() { return *stream_; }
    bool SetLock(int64_t position, int64_t length, short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = position;
        lock.l_len = length;
        return fcntl(File().Handle(), F_OFD_SETLK, &lock) == 0;
    }

    std::optional<TFileStream> stream_;
};

} // namespace

TQLMFileSystem& TQLMFileSystem::OS() {
    static TQLMOSFileSystem os;
    return os;
}

std::unique_ptr<TQLMFileIO> TQLMOSFileSystem::CreateFile(const std::string& fileName) {
    TFileStream stream(fileName, fmCreate | fmShareExclusive);
    stream.Flush();
    return std::make_unique<TOSFile>(std::move(stream));
}

std::unique_ptr<TQLMFileIO> TQLMOSFileSystem::OpenFile(const std::string& fileName, bool write,
                                                       bool shared) {
    uint32_t mode =
        (write ? fmOpenReadWrite : fmOpenRead) | (shared ? fmShareDenyNone : fmShareExclusive);
    return std::make_unique<TOSFile>(TFileStream(fileName, mode));
}

bool TQLMOSFileSystem::FileExists(const std::string& fileName) {
    return ::FileExists(fileName);
}

bool TQLMOSFileSystem::IsReadOnly(const std::string& fileName) {
    int attributes = FileGetAttr(fileName);
    return attributes >= 0 && (attributes & faReadOnly) != 0;
}
