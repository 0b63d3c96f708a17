/*
 * Provides a file stream over a Linux descriptor with Windows-style open modes and sharing. Open
 * checks the mode, resolves the name through TDriveMap and checks existence and the read-only
 * state before opening. It then takes share locks: a whole-file flock, shared or exclusive, plus
 * byte locks on four reserved bytes that record the access each open has and denies. Region locks
 * use the same per-open byte locks, which CheckRegion keeps below the reserved bytes, and Flush
 * syncs the file and, after a create, its folder once.
 */
#include "platform/os/TFileStream.h"

#include "platform/os/EOSError.h"
#include "platform/os/TDriveMap.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reserved bytes that record, per open, the access it has and the access it denies.
constexpr int64_t kAccessRead = TFileStream::kReservedLockOffset + 0;
constexpr int64_t kAccessWrite = TFileStream::kReservedLockOffset + 1;
constexpr int64_t kDenyRead = TFileStream::kReservedLockOffset + 2;
constexpr int64_t kDenyWrite = TFileStream::kReservedLockOffset + 3;

// exclusive comes from fmShareExclusive or fmShareCompat and is enforced by flock alone; denyRead
// and denyWrite are recorded as byte locks.
struct TShare {
    bool exclusive = false;
    bool denyRead = false;
    bool denyWrite = false;
};

bool ShareFromMode(uint32_t mode, TShare& share) {
    // The share mode sits in the bits masked by 0xF0; a value none of the known ones makes Open
    // fail with EINVAL.
    switch (mode & 0xF0) {
    case fmShareCompat:
    case fmShareExclusive:
        share.exclusive = true;
        return true;
    case fmShareDenyWrite:
        share.denyWrite = true;
        return true;
    case fmShareDenyRead:
        share.denyRead = true;
        return true;
    case fmShareDenyNone:
        return true;
    default:
        return false;
    }
}

bool SetLock(int handle, int64_t start, int64_t length, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    // F_OFD_SETLK locks belong to the open file description, not the process, so two opens in one
    // process conflict with each other. The call fails at once on a conflict instead of waiting.
    return fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

// Whether an open other than this one holds a lock on some byte of the range.
bool HeldByOthers(int handle, int64_t start, int64_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    // F_OFD_GETLK reports any lock of another open that would block a write lock, so even the read
    // locks used as records show up. A failing query counts as not held.
    if (fcntl(handle, F_OFD_GETLK, &lock) != 0) {
        return false;
    }
    return lock.l_type != F_UNLCK;
}

// Takes the share locks of one open. Records first and checks after, so two
// racing opens can both fail but never both succeed against each other.
bool TakeShare(int handle, bool canRead, bool read, bool write, const TShare& share) {
    // An exclusive open takes LOCK_EX and others LOCK_SH, so an exclusive open and any other open
    // exclude each other whatever the byte records say; LOCK_NB makes a conflict fail instead of
    // waiting.
    if (flock(handle, (share.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        return false;
    }
    // A read lock needs a descriptor open for reading, so a write-only open gets only the flock
    // and records nothing.
    if (share.exclusive || !canRead) {
        return true;
    }
    bool recorded = (!read || SetLock(handle, kAccessRead, 1, F_RDLCK)) &&
                    (!write || SetLock(handle, kAccessWrite, 1, F_RDLCK)) &&
                    (!share.denyRead || SetLock(handle, kDenyRead, 1, F_RDLCK)) &&
                    (!share.denyWrite || SetLock(handle, kDenyWrite, 1, F_RDLCK));
    if (!recorded) {
        return false;
    }
    // Each check pairs this open's access with others' denials and this open's denials with
    // others' access: a reader fails against an open that denies read, and a deny-write open fails
    // against a writer.
    return !((read && HeldByOthers(handle, kDenyRead, 1)) ||
             (write && HeldByOthers(handle, kDenyWrite, 1)) ||
             (share.denyRead && HeldByOthers(handle, kAccessRead, 1)) ||
             (share.denyWrite && HeldByOthers(handle, kAccessWrite, 1)));
}

void SyncFolderOf(const std::string& native) {
    auto slash = native.rfind('/');
    // A name without '/' means the working folder and "/x" means "/"; if the folder cannot be
    // opened, nothing is synced and no error is raised.
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : native.substr(0, slash);
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
}

} // namespace

TFileStream::TFileStream(std::string_view fileName, uint32_t mode) {
    Open(fileName, mode, false);
}

TFileStream TFileStream::CreateNew(std::string_view fileName, uint32_t shareMode) {
    TFileStream stream;
    // Only the share bits of shareMode are kept; the stream opens read-write, and O_EXCL makes an
    // existing file fail.
    stream.Open(fileName, fmCreate | (shareMode & 0xF0), true);
    return stream;
}

TFileStream TFileStream::CreateTemporary(std::string_view folder, std::string_view prefix) {
    TFileStream stream;
    stream.fileName_ = "a temporary file in " + std::string(folder);
    stream.writable_ = true;
    const std::filesystem::path native = TDriveMap::Current()->Resolve(folder).Native;
    // O_TMPFILE gives an unnamed file in the folder; where that fails, a mkostemp file is made and
    // unlinked at once, so either way nothing is left once the file is closed.
    stream.handle_ = open(native.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (stream.handle_ < 0) {
        std::string pattern = (native / (std::string(prefix) + "XXXXXX")).string();
        stream.handle_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (stream.handle_ >= 0) {
            unlink(pattern.c_str());
        }
    }
    if (stream.handle_ < 0) {
        // errno is saved before building the message can change it.
        const int code = errno;
        throw EFCreateError(EOSError::Describe("Cannot create", stream.fileName_, code), code);
    }
    return stream;
}

void TFileStream::Open(std::string_view fileName, uint32_t mode, bool mustBeNew) {
    fileName_ = std::string(fileName);
    const bool create = mustBeNew || (mode & fmCreate) == fmCreate;
    // A create always opens read-write whatever the low bits say; otherwise the low two bits
    // choose read, write or both.
    const uint32_t access = create ? fmOpenReadWrite : (mode & 0x3);
    const bool read = access != fmOpenWrite;
    const bool write = access != fmOpenRead;
    auto fail = [&](int code, const std::string& why = {}) {
        std::string text = (create ? "Cannot create file " : "Cannot open file ") + fileName_;
        text += ": " + (why.empty() ? std::string(std::strerror(code)) : why);
        if (code == EBUSY) {
            throw ESharingViolation(text, code);
        }
        if (create) {
            throw EFCreateError(text, code);
        }
        throw EFOpenError(text, code);
    };
    TShare share;
    // Rejects access value 3, any bits outside access and share when not creating, and unknown
    // share values.
    if (access == 3 || (!create && (mode & ~0xF3u) != 0) || !ShareFromMode(mode, share)) {
        fail(EINVAL, "invalid open mode " + std::to_string(mode));
    }

    TResolvedPath resolved;
    try {
        resolved = TDriveMap::Current()->Resolve(fileName);
    } catch (const EInvalidPath&) {
        throw;
    } catch (const EOSError& e) {
        fail(e.ErrorCode(), e.Message());
    }
    nativeName_ = resolved.Native;
    struct stat info {};
    bool existed = stat(nativeName_.c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) {
        fail(EISDIR);
    }
    if (existed && mustBeNew) {
        fail(EEXIST);
    }
    // A file with no write bit for anyone is refused for writing, even to a process whose rights
    // would let it write.
    if (existed && write && (info.st_mode & 0222) == 0) {
        fail(EACCES, "access is denied (the file is read-only)");
    }
    if (!existed && !create) {
        fail(ENOENT);
    }

    int flags =
        O_CLOEXEC | (write ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | (mustBeNew ? O_EXCL : 0);
    // O_EXCL makes CreateNew fail on a file made between the stat above and this open.
    handle_ = open(nativeName_.c_str(), flags, 0666);
    bool canRead = true;
    // A write-only request on a file the process can write but not read is retried with O_WRONLY;
    // canRead false then makes TakeShare skip the byte records.
    if (handle_ < 0 && errno == EACCES && access == fmOpenWrite) {
        handle_ = open(nativeName_.c_str(), O_CLOEXEC | O_WRONLY);
        canRead = false;
    }
    if (handle_ < 0) {
        fail(errno);
    }
    writable_ = write;
    // Share locks come before truncation, so an open that fails the share check never empties a
    // file another open is using.
    if (!TakeShare(handle_, canRead, read, write, share)) {
        Close();
        fail(EBUSY, "the file is in use (sharing violation)");
    }
    if (create && existed && ftruncate(handle_, 0) != 0) {
        int code = errno;
        Close();
        fail(code);
    }
    // created_ marks a file this open made, so the first Flush also syncs its folder entry.
    created_ = create && !existed;
}

TFileStream::~TFileStream() {
    Close();
}

TFileStream::TFileStream(TFileStream&& other) noexcept
    : fileName_(std::move(other.fileName_)), nativeName_(std::move(other.nativeName_)),
      handle_(other.handle_), writable_(other.writable_), created_(other.created_) {
    // The moved-from stream gets -1 so that its destructor closes nothing.
    other.handle_ = -1;
}

TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
    if (this != &other) {
        Close();
        fileName_ = std::move(other.fileName_);
        nativeName_ = std::move(other.nativeName_);
        handle_ = other.handle_;
        writable_ = other.writable_;
        created_ = other.created_;
        other.handle_ = -1;
    }
    return *this;
}

void TFileStream::Close() noexcept {
    if (handle_ >= 0) {
        // Closing the descriptor also releases the flock and byte locks taken through it.
        close(handle_);
        handle_ = -1;
    }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* out = static_cast<char*>(buffer);
    // Continues after short reads and EINTR; read returning 0 means end of file, so the result is
    // below count only at the end of the file.
    while (total < count) {
        ssize_t n = read(handle_, out + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EReadError(EOSError::Describe("Cannot read from", fileName_, errno), errno);
        }
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    const auto* in = static_cast<const char*>(buffer);
    // Continues after short writes and EINTR until every byte is written or an error throws.
    while (total < count) {
        ssize_t n = write(handle_, in + total, static_cast<size_t>(count - total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EWriteError(EOSError::Describe("Cannot write to", fileName_, errno), errno);
        }
        total += n;
    }
    return total;
}

void TFileStream::ReadBuffer(void* buffer, int64_t count) {
    // Turns a short read into an error, since Read stops without one at end of file.
    if (Read(buffer, count) != count) {
        throw EReadError("Stream read error: " + fileName_ + " ends before " +
                         std::to_string(count) + " more bytes");
    }
}

void TFileStream::WriteBuffer(const void* buffer, int64_t count) {
    if (Write(buffer, count) != count) {
        throw EWriteError("Stream write error: " + fileName_);
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    off_t result = lseek(handle_, offset, whence);
    if (result < 0) {
        throw EOSError(EOSError::Describe("Cannot seek in", fileName_, errno), errno);
    }
    return result;
}

int64_t TFileStream::Position() const {
    // Returns -1 instead of throwing when lseek fails.
    return lseek(handle_, 0, SEEK_CUR);
}

void TFileStream::SetPosition(int64_t position) {
    Seek(position, TSeekOrigin::soBeginning);
}

int64_t TFileStream::Size() const {
    struct stat info {};
    if (fstat(handle_, &info) != 0) {
        throw EOSError(EOSError::Describe("Cannot read the size of", fileName_, errno), errno);
    }
    return info.st_size;
}

void TFileStream::SetSize(int64_t size) {
    // The position is kept unless it lies past the new end, where it moves to the end: shrinking a
    // 100-byte file to 40 while at 70 leaves the position at 40.
    int64_t position = Position();
    if (ftruncate(handle_, size) != 0) {
        throw EOSError(EOSError::Describe("Cannot set the size of", fileName_, errno), errno);
    }
    if (position > size) {
        SetPosition(size);
    }
}

void TFileStream::Flush() {
    if (fsync(handle_) != 0) {
        throw EOSError(EOSError::Describe("Cannot flush", fileName_, errno), errno);
    }
    // The folder is synced once per created file; later flushes sync only the file.
    if (created_) {
        SyncFolderOf(nativeName_);
        created_ = false;
    }
}

TDateTime TFileStream::Date() const {
    struct stat info {};
    if (fstat(handle_, &info) != 0) {
        throw EOSError(EOSError::Describe("Cannot read the date of", fileName_, errno), errno);
    }
    return TFileTime::ToDateTime(info.st_mtim);
}

void TFileStream::SetDate(TDateTime date) {
    // UTIME_OMIT leaves the access time alone, so only the modification time changes.
    timespec times[2] = {{0, UTIME_OMIT}, TFileTime::FromDateTime(date)};
    if (futimens(handle_, times) != 0) {
        throw EOSError(EOSError::Describe("Cannot set the date of", fileName_, errno), errno);
    }
}

void TFileStream::CheckRegion(int64_t offset, int64_t length) const {
    // A region needs a positive length and must end at or before the reserved share bytes; writing
    // the test as offset > limit - length keeps large lengths from overflowing.
    if (offset < 0 || length <= 0 || offset > kReservedLockOffset - length) {
        throw EOSError("Invalid lock region " + std::to_string(offset) + "+" +
                           std::to_string(length) + " in " + fileName_,
                       EINVAL);
    }
}

bool TFileStream::LockRegion(int64_t offset, int64_t length) {
    CheckRegion(offset, length);
    // A writable stream takes a write lock and a read-only one a read lock, since F_WRLCK needs a
    // descriptor open for writing.
    if (SetLock(handle_, offset, length, writable_ ? F_WRLCK : F_RDLCK)) {
        return true;
    }
    // A conflict gives false; any other error throws.
    if (errno == EAGAIN || errno == EACCES) {
        return false;
    }
    throw EOSError(EOSError::Describe("Cannot lock a region of", fileName_, errno), errno);
}

void TFileStream::UnlockRegion(int64_t offset, int64_t length) {
    CheckRegion(offset, length);
    // Unlocking a range with no lock changes nothing, and the result of the call is not checked.
    SetLock(handle_, offset, length, F_UNLCK);
}

bool TFileStream::IsRegionLocked(int64_t offset, int64_t length) const {
    CheckRegion(offset, length);
    // Counts only locks held by other opens; this stream's own locks never make a region look
    // locked.
    return HeldByOthers(handle_, offset, length);
}
