/*
 * Wraps one database file opened through a file system and turns the OS errors of each operation
 * into engine exceptions with a code and text. A file is created or opened, then read and written
 * at absolute positions, sized, flushed and closed; most operations first check that the file is
 * in the right open or closed state. A shared open attaches a file lock, which reads hold shared
 * and writes and size changes hold at WriteLockLevel. position_ only records where the last
 * transfer ended, for messages and GetPosition, because each transfer passes its own position.
 */
#include "dbengine/storage/TQLMDatabaseFile.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"

#include <cerrno>

namespace {

std::string SystemText(int code) {
    return code == 0 ? std::string("no system error") : SysErrorMessage(code);
}

} // namespace

TQLMDatabaseFile::TQLMDatabaseFile(TQLMFileSystem* fileSystem)
    : fileSystem_(fileSystem ? fileSystem : &TQLMFileSystem::OS()) {}

TQLMDatabaseFile::~TQLMDatabaseFile() {
    if (!io_)
        return;
    try {
        io_->Close();
    } catch (...) {
        // The descriptor goes with the object; nothing more can be done here.
    }
}

void TQLMDatabaseFile::CheckOpened(const char* operation) const {
    if (!io_)
        throw EQLMException::CreateFmt(30376, "Cannot perform this operation (%s) on a closed file",
                                       {operation});
}

void TQLMDatabaseFile::CheckClosed(const char* operation) const {
    if (io_)
        throw EQLMException::CreateFmt(30377, "Cannot perform this operation (%s) on a opened file",
                                       {operation});
}

void TQLMDatabaseFile::CreateFile(const std::string& fileName) {
    CheckClosed("CreateFile");
    if (fileName.empty())
        throw EQLMException(30374, "Cannot create file with blank FileName");
    try {
        // Only the OS error becomes 30361; other exceptions pass through unchanged.
        io_ = fileSystem_->CreateFile(fileName);
    } catch (const EOSError& e) {
        throw EQLMException::CreateFmt(30361,
                                       "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                       {fileName, e.ErrorCode(), e.Message()});
    }
    fileName_ = fileName;
    // A created file is always read-write and exclusive, so no file lock is attached to it.
    accessMode_ = amReadWrite;
    shareMode_ = smExclusive;
    position_ = 0;
}

void TQLMDatabaseFile::OpenFile(const std::string& fileName, uint8_t& accessMode,
                                uint8_t& shareMode) {
    CheckClosed("OpenFile");
    // Modes are checked as numbers: any access mode above amReadWrite or share mode above smShared
    // is refused before the file is touched.
    if (accessMode > amReadWrite)
        throw EQLMException::CreateFmt(30366, "Unknown Access mode: '%d'", {accessMode});
    if (shareMode > smShared)
        throw EQLMException::CreateFmt(30367, "Unknown Share mode: '%d'", {shareMode});
    try {
        if (!fileSystem_->FileExists(fileName))
            throw EQLMException::CreateFmt(11351, "Error - database file '%s' does not exist",
                                           {fileName});
        // accessMode is passed by reference, so a read-only file opens read-only and the caller
        // learns this through it.
        if (fileSystem_->IsReadOnly(fileName))
            accessMode = amReadOnly;
        io_ = fileSystem_->OpenFile(fileName, accessMode == amReadWrite, shareMode == smShared);
    } catch (const EOSError& e) {
        throw EQLMException::CreateFmt(30364,
                                       "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       {fileName, e.ErrorCode(), e.Message()});
    }
    fileName_ = fileName;
    accessMode_ = accessMode;
    shareMode_ = shareMode;
    position_ = 0;
    // Only shared opens attach the lock that the reads and writes below take.
    if (shareMode == smShared)
        lock_.Attach(*io_, fileName, accessMode == amReadWrite);
}

void TQLMDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    try {
        // If Close fails, io_ and the lock are kept, so the file still counts as open.
        io_->Close();
    } catch (const EOSError& e) {
        throw EQLMFileError(EQLMException::CreateFmt(
                                30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                                {fileName_, e.ErrorCode(), e.Message()}),
                            StorageFailureKindOf(e.ErrorCode(), TQLMStorageFailureKind::Write));
    }
    lock_.Detach();
    io_.reset();
}

void TQLMDatabaseFile::Seek(int32_t nativeError, int64_t position) {
    CheckOpened("Seek");
    // Only the sign is checked, so the position may lie past the end; for nativeError 0 the code
    // is 30372, otherwise it is the caller's code.
    if (position < 0)
        throw EQLMException::CreateFmt(
            nativeError != 0 ? nativeError : 30372,
            "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
            {position, fileName_, position_, GetSize()});
    // No OS seek happens; only the recorded position moves.
    position_ = position;
}

int64_t TQLMDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    return position_;
}

void TQLMDatabaseFile::SetSize(int64_t size) {
    CheckOpened("SetSize");
    TQLMFileLock::TScope changing(lock_, WriteLockLevel());
    try {
        if (size < 0)
            throw EOSError("Invalid file size", EINVAL);
        io_->SetSize(size);
    } catch (const EOSError& e) {
        throw EQLMFileError(
            EQLMException::CreateFmt(
                30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                {fileName_, size, e.ErrorCode(), SystemText(e.ErrorCode())}),
            StorageFailureKindOf(e.ErrorCode(), TQLMStorageFailureKind::Write));
    }
    // Afterwards the recorded position is the new end of file.
    position_ = size;
}

int64_t TQLMDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    try {
        return io_->Size();
    } catch (const EOSError& e) {
        throw EQLMFileError(
            EQLMException::CreateFmt(
                30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                {fileName_, e.ErrorCode(), SystemText(e.ErrorCode())}),
            TQLMStorageFailureKind::Read);
    }
}

void TQLMDatabaseFile::CheckCount(int64_t count) const {
    // Counts must fit an unsigned 32-bit value, 0 to 4294967295; 4294967296 raises a range error
    // before any I/O.
    if (count < 0 || count > 0xFFFFFFFFLL)
        throw EQLMMathError("Range check error");
}

void TQLMDatabaseFile::RaiseTransfer(TQLMStorageFailureKind call, int32_t nativeError,
                                     int64_t position, int64_t count, int errorCode,
                                     const std::string& errorText) {
    // The size stays -1 when it cannot be read, so the transfer error is not replaced by a size
    // error.
    int64_t size = -1;
    try {
        size = io_->Size();
    } catch (const EOSError&) {
    }
    const char* verb = call == TQLMStorageFailureKind::Read ? "Read from" : "Write to";
    throw EQLMFileError(
        EQLMException::CreateFmt(
            nativeError,
            "Cannot %s file: '%s' Position = %d, Count = %d, FilePosition = "
            "%d, FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            {verb, fileName_, position, count, position_, size, errorCode, errorText}),
        StorageFailureKindOf(errorCode, call));
}

void TQLMDatabaseFile::ReadBuffer(void* buffer, int32_t nativeError, int64_t position,
                                  int64_t count) {
    // Reads hold the lock shared; ReadBufferUnlocked is the same read without taking it.
    TQLMFileLock::TScope reading(lock_, TQLMFileLock::lkShared);
    ReadBufferUnlocked(buffer, nativeError, position, count);
}

void TQLMDatabaseFile::ReadBufferUnlocked(void* buffer, int32_t nativeError, int64_t position,
                                          int64_t count) {
    CheckOpened("ReadBuffer");
    CheckCount(count);
    // Also rejects a negative position with the caller's code.
    Seek(nativeError, position);
    int64_t done = 0;
    try {
        done = io_->ReadAt(buffer, position, count);
    } catch (const EOSError& e) {
        RaiseTransfer(TQLMStorageFailureKind::Read, nativeError, position, count, e.ErrorCode(),
                      SystemText(e.ErrorCode()));
    }
    // The position moves by what was read even when the read is short: reading 4096 bytes at 8192
    // from a 9192-byte file stores 9192 and reports "the file ends after 1000 of the bytes" with
    // error code 0.
    position_ = position + done;
    // A read that stops at the end of the file would leave stale bytes in
    // the caller's buffer: it is an error like any other.
    if (done != count)
        RaiseTransfer(TQLMStorageFailureKind::Read, nativeError, position, count, 0,
                      "the file ends after " + std::to_string(done) + " of the bytes");
}

bool TQLMDatabaseFile::PeekAt(void* buffer, int64_t position, int64_t count) {
    // Unlike ReadBuffer, it raises nothing, takes no lock and leaves position_ alone; any failure
    // or short read gives false.
    if (!io_ || position < 0 || count < 0)
        return false;
    try {
        return io_->ReadAt(buffer, position, count) == count;
    } catch (const EOSError&) {
        return false;
    }
}

void TQLMDatabaseFile::WriteBuffer(const void* buffer, int32_t nativeError, int64_t position,
                                   int64_t count) {
    CheckOpened("WriteBuffer");
    CheckCount(count);
    // The position is checked before the write lock is taken.
    Seek(nativeError, position);
    TQLMFileLock::TScope writing(lock_, WriteLockLevel());
    try {
        io_->WriteAt(buffer, position, count);
    } catch (const EOSError& e) {
        RaiseTransfer(TQLMStorageFailureKind::Write, nativeError, position, count, e.ErrorCode(),
                      SystemText(e.ErrorCode()));
    }
    position_ = position + count;
}

// A read-only open never writes; its failing write needs no lock.
TQLMFileLock::TLevel TQLMDatabaseFile::WriteLockLevel() const noexcept {
    return accessMode_ == amReadWrite ? TQLMFileLock::lkExclusive : TQLMFileLock::lkNone;
}

void TQLMDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    try {
        io_->Flush();
    } catch (const EOSError& e) {
        // The failure is counted and its code kept, and RaiseLastSyncFailure builds its message
        // from that code.
        ++failedSyncs_;
        lastSyncError_ = e.ErrorCode();
        RaiseLastSyncFailure();
    }
    // Counts successful flushes only, since a failure throws before reaching here.
    ++syncs_;
}

void TQLMDatabaseFile::RaiseLastSyncFailure() const {
    throw EQLMFileError(
        EQLMException::CreateFmt(
            30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
            {fileName_, lastSyncError_, SystemText(lastSyncError_)}),
        StorageFailureKindOf(lastSyncError_, TQLMStorageFailureKind::Sync));
}

// Here any range is granted at once while the file is open.
bool TQLMDatabaseFile::LockByte(int64_t, int64_t) {
    CheckOpened("LockByte");
    return true;
}

bool TQLMDatabaseFile::UnlockByte(int64_t, int64_t) {
    CheckOpened("UnlockByte");
    return true;
}

bool TQLMDatabaseFile::IsByteLocked(int64_t position) {
    CheckOpened("IsByteLocked");
    // Probes by trying the lock: a granted probe is released at once and the answer is false,
    // while true means the lock was refused.
    bool locked = LockByte(position, 1);
    if (locked)
        UnlockByte(position, 1);
    return !locked;
}

bool TQLMDatabaseFile::IsRegionLocked(int64_t position, int64_t length) {
    CheckOpened("IsRegionLocked");
    // The same probe over length bytes from position.
    bool locked = LockByte(position, length);
    if (locked)
        UnlockByte(position, length);
    return !locked;
}
