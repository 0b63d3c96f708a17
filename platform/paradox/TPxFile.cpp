/*
 * Wraps a POSIX file descriptor for the table engine. The constructor opens by access mode, and
 * reads and writes loop over pread and pwrite until the whole count is moved. Every failure
 * becomes an EDBEngineError carrying the path and the strerror text. WriteAt, Truncate and Sync
 * first report to one process-wide watch, if set, so the watch sees each change before the
 * descriptor does and can raise to stop it. The static helpers act on paths, not open files.
 * Moving hands the descriptor over and leaves the source closed, so it is closed once.
 */
#include "platform/paradox/TPxFile.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxFileWatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One watch for every TPxFile in the process, set by SetWatch; null lets changes go straight to
// the file.
TPxFileWatch* watch = nullptr;

// Callers pass errno as code at the failing call, so it is read before the string building here
// can disturb errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int code) {
    throw EDBEngineError(what + " " + path + ": " + std::strerror(code));
}

} // namespace

TPxFile::TPxFile(const std::string& path, Access access) : path_(path) {
    // O_CLOEXEC keeps the descriptor out of child processes started with exec.
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::Read:
        flags |= O_RDONLY;
        break;
    case Access::ReadWrite:
        flags |= O_RDWR;
        break;
    case Access::Create:
        // Create empties an existing file instead of failing; the 0666 mode is narrowed by the
        // process umask.
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        Fail(access == Access::Create ? "Cannot create" : "Cannot open", path, errno);
    }
    // Create counts as writable because it opens with O_RDWR.
    writable_ = access != Access::Read;
}

TPxFile::~TPxFile() {
    Close();
}

TPxFile::TPxFile(TPxFile&& other) noexcept
    : fd_(other.fd_), writable_(other.writable_), path_(std::move(other.path_)) {
    // The source is left closed, so its destructor's Close does nothing.
    other.fd_ = -1;
}

TPxFile& TPxFile::operator=(TPxFile&& other) noexcept {
    // Without this check, Close would shut the very descriptor about to be kept.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        writable_ = other.writable_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// The close result is ignored so the destructor cannot throw; a second call does nothing because
// fd_ is already -1.
void TPxFile::Close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

uint64_t TPxFile::Size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        Fail("Cannot read the size of", path_, errno);
    }
    return static_cast<uint64_t>(info.st_size);
}

// Loops because pread may return fewer bytes than asked; EINTR retries, and 0 means end of file
// and stops early. For example, 100 bytes at offset 950 of a 1000-byte file returns 50.
size_t TPxFile::ReadSome(uint64_t offset, void* buffer, size_t count) const {
    size_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot read", path_, errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

void TPxFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    // A short count can only come from end of file, so it is reported as truncation rather than as
    // an errno failure.
    if (ReadSome(offset, buffer, count) != count) {
        throw EDBEngineError("File " + path_ + " is truncated: " + std::to_string(count) +
                             " bytes at offset " + std::to_string(offset) + " are missing");
    }
}

void TPxFile::SetWatch(TPxFileWatch* newWatch) noexcept {
    watch = newWatch;
}

void TPxFile::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    // The watch runs before any byte is written, so a watch that raises leaves the file untouched
    // by this call.
    if (watch) {
        watch->BeforeWrite(path_, offset, buffer, count);
    }
    size_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    // Unlike ReadSome there is no end-of-file exit: the loop ends only when every byte is written
    // or an error raises.
    while (done < count) {
        ssize_t n = ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot write", path_, errno);
        }
        done += static_cast<size_t>(n);
    }
}

void TPxFile::Truncate(uint64_t size) {
    if (watch) {
        watch->BeforeTruncate(path_, size);
    }
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        Fail("Cannot set the size of", path_, errno);
    }
}

void TPxFile::Sync() {
    if (watch) {
        watch->BeforeSync(path_);
    }
    if (::fsync(fd_) != 0) {
        Fail("Cannot flush", path_, errno);
    }
}

bool TPxFile::TryLock(Lock lock) {
    // None maps to LOCK_UN and is sent blocking; Shared and Exclusive get LOCK_NB, so a
    // conflicting holder gives EWOULDBLOCK and a false result instead of a wait.
    int operation = lock == Lock::Exclusive ? LOCK_EX : (lock == Lock::Shared ? LOCK_SH : LOCK_UN);
    if (lock != Lock::None) {
        operation |= LOCK_NB;
    }
    while (::flock(fd_, operation) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        Fail("Cannot lock", path_, errno);
    }
    return true;
}

bool TPxFile::Exists(const std::string& path) {
    struct stat info {};
    // Only regular files count; a folder or a missing path gives false.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void TPxFile::Remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        Fail("Cannot delete", path, errno);
    }
}

bool TPxFile::RemoveIfExists(const std::string& path) {
    // ENOENT means already absent and gives false; any other errno raises.
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    Fail("Cannot delete", path, errno);
}

void TPxFile::Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        Fail("Cannot rename", from, errno);
    }
}

void TPxFile::RenameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the call fail with EEXIST when to exists, where Rename would replace
    // it; renameat2 is a Linux call.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        Fail("Cannot rename", from, errno);
    }
}

// Flushing the folder makes the creation, removal or renaming of its entries durable, which fsync
// of the files alone does not.
void TPxFile::SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail("Cannot open folder", folder, errno);
    }
    int rc = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    int code = errno;
    ::close(fd);
    if (rc != 0) {
        Fail("Cannot flush folder", folder, code);
    }
}
