/*
 * Transfers that must move every byte or land exactly where asked, and the engine's temporary
 * folder and files. Each transfer checks the stream after its call and raises EQLMException with
 * the caller's code. GetTemporaryDirectory works out the folder once, and both file makers build
 * on it: one makes a file without a name, the other tries four-hex-digit names until one is new.
 */
#include "dbengine/base/QLMStreams.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMFileStream.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Empty stays empty, so a stream that knows no cause adds nothing after the message.
std::string FailureCauseText(const TQLMStream& stream) {
    const std::string cause = stream.FailureCause();
    return cause.empty() ? cause : ": " + cause;
}

void WriteBufferExact(const void* buffer, int32_t count, TQLMStream& stream, int32_t nativeError) {
    // Taken before the transfer, so the message reports where it started, not where a short
    // transfer left the stream.
    int64_t position = stream.Position();
    int32_t written = stream.Write(buffer, count);
    if (written != count)
        throw EQLMException::CreateFmt(
            nativeError,
            "Cannot write to stream. Position = %d, Stream size = %d, "
            "Block size = %d, Bytes Write = %d%s",
            {position, stream.GetSize(), count, written, FailureCauseText(stream)});
}

void ReadBufferExact(void* buffer, int32_t count, TQLMStream& stream, int32_t nativeError) {
    int64_t position = stream.Position();
    int32_t read = stream.Read(buffer, count);
    if (read != count)
        throw EQLMException::CreateFmt(
            nativeError,
            "Cannot read from stream. Position = %d, Stream size = %d, "
            "Block size = %d, Bytes Read = %d%s",
            {position, stream.GetSize(), count, read, FailureCauseText(stream)});
}

void SetPositionExact(TQLMStream& stream, int32_t nativeError, int64_t position) {
    int64_t before = stream.Position();
    stream.SetPosition(position);
    // Read back after the move, so a stream that clamps or ignores the position is caught here.
    if (stream.Position() != position)
        throw EQLMException::CreateFmt(
            nativeError, "Cannot set stream position to %d. Position = %d, Size = %d%s",
            {position, before, stream.GetSize(), FailureCauseText(stream)});
}

const std::string& GetTemporaryDirectory() {
    static const std::string directory = [] {
        std::string dir;
        try {
            dir = GetTempPath();
        } catch (const Exception&) {
            // TMPDIR is used only when it is an absolute path; trailing slashes are cut and one is
            // put back, so "/var/tmp//" becomes "/var/tmp/".
            const char* env = std::getenv("TMPDIR");
            dir = env && *env == '/' ? env : "/tmp";
            while (dir.size() > 1 && dir.back() == '/')
                dir.pop_back();
            dir += '/';
        }
        return dir;
    }();
    return directory;
}

std::unique_ptr<TQLMFileStream> CreateTemporaryFile() {
    const std::string& dir = GetTemporaryDirectory();
    try {
        return std::make_unique<TQLMFileStream>(TFileStream::CreateTemporary(dir, "QLM"));
    } catch (const Exception& e) {
        throw EQLMException::CreateFmt(10104, "Cannot create file. FileName = %s: %s",
                                       {dir + "QLMxxxx.tmp", e.Message()});
    }
}

std::string GetTemporaryFileName() {
    // Seeded from the process id and the clock so that processes tend to start on different names;
    // fetch_add gives each caller its own number.
    static std::atomic<uint32_t> next{static_cast<uint32_t>(
        getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count())};
    const std::string& dir = GetTemporaryDirectory();
    std::string cause = "every name is taken";
    // The counter is cut to its low 16 bits, so the attempts cover at most 65536 names. A name
    // that already exists is skipped, and any other system error ends the search with its message
    // as the cause.
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        uint32_t unique = next.fetch_add(1) & 0xFFFF;
        char name[16];
        std::snprintf(name, sizeof name, "QLM%04X.tmp", unique);
        try {
            TFileStream::CreateNew(dir + name);
            return dir + name;
        } catch (const EOSError& e) {
            if (e.ErrorCode() != EEXIST) {
                cause = e.Message();
                break;
            }
        }
    }
    throw EQLMException::CreateFmt(10104, "Cannot create file. FileName = %s: %s",
                                   {dir + "QLMxxxx.tmp", cause});
}

bool DeleteTemporaryFile(const std::string& fileName) {
    return DeleteFile(fileName);
}
