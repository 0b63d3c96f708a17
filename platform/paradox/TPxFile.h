#pragma once

#include <cstdint>
#include <string>

class TPxFileWatch;

// The one place where the table engine touches files: an open file descriptor
// with exact positioned reads and writes, size, truncation, fsync and flock
// share locks. Errors raise EDBEngineError naming the file.
class TPxFile {
public:
    enum class Access { Read, ReadWrite, Create };
    enum class Lock { None, Shared, Exclusive };

    TPxFile() = default;
    TPxFile(const std::string& path, Access access);
    ~TPxFile();
    TPxFile(TPxFile&& other) noexcept;
    TPxFile& operator=(TPxFile&& other) noexcept;
    TPxFile(const TPxFile&) = delete;
    TPxFile& operator=(const TPxFile&) = delete;

    bool IsOpen() const noexcept { return fd_ >= 0; }
    bool Writable() const noexcept { return writable_; }
    const std::string& Path() const noexcept { return path_; }
    void Close() noexcept;

    uint64_t Size() const;
    // Reads exactly count bytes at offset; a short file raises (truncated).
    void ReadAt(uint64_t offset, void* buffer, size_t count) const;
    // Reads what there is, up to count; returns the bytes read.
    size_t ReadSome(uint64_t offset, void* buffer, size_t count) const;
    void WriteAt(uint64_t offset, const void* buffer, size_t count);
    void Truncate(uint64_t size);
    void Sync();
    // Non-blocking; false when another holder's lock conflicts.
    bool TryLock(Lock lock);

    static bool Exists(const std::string& path);
    static void Remove(const std::string& path);                        // raises when it fails
    static bool RemoveIfExists(const std::string& path);                // false when absent
    static void Rename(const std::string& from, const std::string& to); // replaces `to`
    static void RenameNoReplace(const std::string& from, const std::string& to);
    static void SyncFolder(const std::string& folder);
    // The watch that sees every file's changes from now on; nullptr: none.
    static void SetWatch(TPxFileWatch* watch) noexcept;

private:
    int fd_ = -1;
    bool writable_ = false;
    std::string path_;
};
