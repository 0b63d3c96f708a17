#pragma once

#include <cstdint>

// One open file as the database file reads and writes it: positioned
// transfers, size, flush and close. Failures raise EOSError (platform/os)
// with the system's error code.
class TQLMFileIO {
public:
    virtual ~TQLMFileIO() = default;

    // Bytes read at the position: fewer at the end of the file, none past it.
    virtual int64_t ReadAt(void* buffer, int64_t position, int64_t count) = 0;
    // Every byte, or an error.
    virtual void WriteAt(const void* buffer, int64_t position, int64_t count) = 0;
    virtual int64_t Size() = 0;
    // Grows (with zeros) or cuts the file.
    virtual void SetSize(int64_t size) = 0;
    // Puts what was written on the medium.
    virtual void Flush() = 0;
    // Flushes a writable file, then closes it; when that fails the file
    // stays open.
    virtual void Close() = 0;

    // Byte-range locks between opens of the file, in this process and in
    // others: taken at once or refused (false), never waited for. Locking a
    // range this open holds already changes the lock's kind. The locks go
    // with the open. Files that cannot lock grant every lock.
    virtual bool TryLock(int64_t /*position*/, int64_t /*length*/, bool /*exclusive*/) {
        return true;
    }
    virtual void Unlock(int64_t /*position*/, int64_t /*length*/) {}
    // Whether TryLock would be granted now (by the other opens' locks),
    // without taking anything.
    virtual bool CanLock(int64_t /*position*/, int64_t /*length*/, bool /*exclusive*/) {
        return true;
    }
};
