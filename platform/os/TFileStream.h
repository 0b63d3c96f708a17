#pragma once

#include "platform/os/TFileTime.h"

#include <cstdint>
#include <string>
#include <string_view>

// Open modes: one access mode or'ed with one share mode.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000, // taken as exclusive
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    // Create or empty the file, for reading and writing; or'ed share mode as above
    // (none: exclusive).
    fmCreate = 0xFF00,
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// An open file, named by a Windows-form path (or a native path starting with '/').
//
// Share modes hold between every open of the file, in this process and in
// others, while the stream lives: an open fails with ESharingViolation when its
// access is denied by an earlier open's share mode or its share mode denies an
// earlier open's access. An exclusive open holds flock(LOCK_EX), every other open
// flock(LOCK_SH) (so engines that lock files with flock see the same picture);
// the finer deny-read/deny-write rules between shared opens are kept in
// open-file-description locks on reserved bytes far beyond any real data
// (offsets from kReservedLockOffset up; region locks must stay below it).
//
// A file without write permission for anyone is read-only: opening it for
// writing, or creating over it, fails with "access denied" even for root.
class TFileStream {
public:
    static constexpr int64_t kReservedLockOffset = 0x7FFFFFFFFFFFFF00LL;

    // Raises EFCreateError (fmCreate) or EFOpenError / ESharingViolation, and
    // EDriveNotMapped or EInvalidPath for a path that cannot be used.
    TFileStream(std::string_view fileName, uint32_t mode);
    // Creates a file that must not exist yet (EFCreateError with EEXIST if it does).
    static TFileStream CreateNew(std::string_view fileName, uint32_t shareMode = fmShareExclusive);
    // A new file in `folder` that has no name, open for reading and writing by
    // this process only: the system takes its space back when the stream
    // closes, however the process ends. Where the file system cannot make a
    // file without a name, a new "<prefix>XXXXXX" is made and its name
    // removed at once. Raises EFCreateError, and for a folder that cannot be
    // used the errors of a path (EDriveNotMapped, EInvalidPath).
    static TFileStream CreateTemporary(std::string_view folder, std::string_view prefix);

    ~TFileStream();
    TFileStream(TFileStream&& other) noexcept;
    TFileStream& operator=(TFileStream&& other) noexcept;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Bytes read (fewer at the end of the file, 0 past it).
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // Exactly `count` bytes or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    int64_t Seek(int64_t offset, TSeekOrigin origin);
    int64_t Position() const;
    void SetPosition(int64_t position);
    int64_t Size() const;
    // Grows or cuts the file; the position stays unless it lay past the new end.
    void SetSize(int64_t size);

    // Writes everything to the medium (fsync); for a file this stream created,
    // also the folder entry that names it.
    void Flush();

    // Last write time as a local date-time.
    TDateTime Date() const;
    void SetDate(TDateTime date);

    // Byte-range locks, between opens of the file (not within one open):
    // non-blocking, false when another open holds a conflicting lock. A
    // read-only open takes shared locks, a writable one exclusive locks.
    bool LockRegion(int64_t offset, int64_t length);
    void UnlockRegion(int64_t offset, int64_t length);
    // Whether another open holds a lock on any byte of the region.
    bool IsRegionLocked(int64_t offset, int64_t length) const;

    // The name as given, and its Linux path.
    const std::string& FileName() const noexcept { return fileName_; }
    const std::string& NativeName() const noexcept { return nativeName_; }
    int Handle() const noexcept { return handle_; }
    bool CanWrite() const noexcept { return writable_; }

private:
    TFileStream() = default;
    void Open(std::string_view fileName, uint32_t mode, bool mustBeNew);
    void Close() noexcept;
    void CheckRegion(int64_t offset, int64_t length) const;

    std::string fileName_;
    std::string nativeName_;
    int handle_ = -1;
    bool writable_ = false;
    bool created_ = false;
};
