#include "dbengine/storage/TQLMOSFileSystem.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <cerrno>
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
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        File().SetPosition(position);
        File().WriteBuffer(buffer, count);
    }
    int64_t Size() override { return File().Size(); }
    void SetSize(int64_t size) override { File().SetSize(size); }
    void Flush() override { File().Flush(); }
    void Close() override {
        if (stream_ && stream_->CanWrite())
            stream_->Flush();
        stream_.reset();
    }

private:
    TFileStream& File() { return *stream_; }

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
