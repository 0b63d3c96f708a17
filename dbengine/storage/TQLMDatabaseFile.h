#pragma once

#include "dbengine/storage/TQLMFileLock.h"
#include "dbengine/storage/TQLMFileSystem.h"
#include "dbengine/storage/TQLMStorageFailureKind.h"

#include <cstdint>
#include <memory>
#include <string>

// The operating-system file under a database: open and create with the
// engine's access and sharing rules, 64-bit positions, exact reads and
// writes, size, flush, and byte locks (which the engine never takes: they
// always succeed). Every failure is an EQLMException naming the file and,
// where the system gave one, its error code and text. Reads and writes
// carry the caller's native error code, so a failure tells which caller
// failed. The owner serialises the calls.
//
// A file opened shared carries the lock between processes (TQLMFileLock):
// a read outside any held lock takes it shared for that read, and a write
// or size change outside a commit takes it exclusively for that change, so
// no transfer ever meets another process's commit half done.
class TQLMDatabaseFile {
public:
    // Access modes and share modes.
    static constexpr uint8_t amReadOnly = 0;
    static constexpr uint8_t amReadWrite = 1;
    static constexpr uint8_t smExclusive = 0;
    static constexpr uint8_t smShared = 1;

    // `fileSystem` (kept by the caller) stands in for the system's files.
    explicit TQLMDatabaseFile(TQLMFileSystem* fileSystem = nullptr);
    TQLMDatabaseFile(const TQLMDatabaseFile&) = delete;
    TQLMDatabaseFile& operator=(const TQLMDatabaseFile&) = delete;
    // Closes the file when it is still open.
    ~TQLMDatabaseFile();

    // Creates the file (replacing an existing one) for reading and writing,
    // held exclusively by its creator.
    void CreateFile(const std::string& fileName);
    // Opens an existing file. A file with the read-only attribute is opened
    // read-only whatever was asked; the modes used are handed back.
    void OpenFile(const std::string& fileName, uint8_t& accessMode, uint8_t& shareMode);
    void CloseFile();

    // Sets the position; a position the file cannot take fails with the
    // given code (30372 when it is 0).
    void Seek(int32_t nativeError, int64_t position);
    void SetPosition(int64_t position) { Seek(0, position); }
    int64_t GetPosition();
    void SetSize(int64_t size);
    int64_t GetSize();

    // Exactly `count` bytes at `position`; a failing or short transfer
    // raises EQLMException with `nativeError`. A count beyond 32 bits is a
    // range error.
    void ReadBuffer(void* buffer, int32_t nativeError, int64_t position, int64_t count);
    // The same read without the file lock, for a caller that checks itself
    // whether what it read holds.
    void ReadBufferUnlocked(void* buffer, int32_t nativeError, int64_t position, int64_t count);
    // One look at `count` bytes at `position`, without the file lock, for a
    // caller asking it on every read: false, and nothing raised, where the
    // file is closed or the system fails the read or cuts it short.
    bool PeekAt(void* buffer, int64_t position, int64_t count);
    void WriteBuffer(const void* buffer, int32_t nativeError, int64_t position, int64_t count);
    void FlushFileBuffers();
    // Syncs of the file that succeeded and that failed, over the object's
    // life: a failed sync may have dropped what it could not write, which a
    // later sync does not write again (see TQLMUnjournalledWrites).
    uint64_t Syncs() const noexcept { return syncs_; }
    uint64_t FailedSyncs() const noexcept { return failedSyncs_; }
    // Raises the error of the last sync that failed again (30379), for work
    // that a failed sync undid after it had been reported to another caller.
    [[noreturn]] void RaiseLastSyncFailure() const;

    // The engine takes no byte locks: locking always succeeds and nothing is
    // ever reported locked.
    bool LockByte(int64_t position, int64_t length);
    bool UnlockByte(int64_t position, int64_t length);
    bool IsByteLocked(int64_t position);
    bool IsRegionLocked(int64_t position, int64_t length);

    // The lock between the processes that share the file; attached while a
    // file opened shared is open.
    TQLMFileLock& FileLock() noexcept { return lock_; }

    const std::string& FileName() const noexcept { return fileName_; }
    bool Opened() const noexcept { return io_ != nullptr; }
    uint8_t AccessMode() const noexcept { return accessMode_; }
    uint8_t ShareMode() const noexcept { return shareMode_; }
    uint32_t FlagsAndAttributes() const noexcept { return flagsAndAttributes_; }
    TQLMFileSystem& FileSystem() const noexcept { return *fileSystem_; }

private:
    void CheckOpened(const char* operation) const;
    void CheckClosed(const char* operation) const;
    void CheckCount(int64_t count) const;
    TQLMFileLock::TLevel WriteLockLevel() const noexcept;
    [[noreturn]] void RaiseTransfer(TQLMStorageFailureKind call, int32_t nativeError,
                                    int64_t position, int64_t count, int errorCode,
                                    const std::string& errorText);

    TQLMFileSystem* fileSystem_;
    std::string fileName_;
    uint8_t accessMode_ = amReadWrite;
    uint8_t shareMode_ = smShared;
    // Kept for the original's open flags (sequential scan, normal attributes).
    uint32_t flagsAndAttributes_ = 0x08000080;
    std::unique_ptr<TQLMFileIO> io_;
    TQLMFileLock lock_;
    int64_t position_ = 0;
    uint64_t syncs_ = 0;
    uint64_t failedSyncs_ = 0;
    int lastSyncError_ = 0;
};
