#pragma once

#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMInternalLockedDBFile.h"

#include <cstdint>
#include <memory>

class TQLMDiskPageManager;

// The sessions file: one byte per session the database was made for, so its
// size is the database's maximum session count. Only the size is ever used;
// the bytes themselves are never written or read.
class TQLMActiveSessionsFile {
public:
    TQLMActiveSessionsFile(TQLMDiskPageManager& pageManager, const TQLMLockParams& lockParams);

    // Makes the file for `maxSessionCount` sessions; its first page.
    int32_t CreateFile(int32_t maxSessionCount);
    void OpenFile(int32_t firstPageNo);
    void CloseFile();

    bool Opened() const noexcept { return file_ != nullptr; }
    // The open file's size; 0 while closed.
    int32_t MaxSessionCount() const noexcept;
    const TQLMLockParams& LockParams() const noexcept { return lockParams_; }

private:
    TQLMDiskPageManager& pageManager_;
    std::unique_ptr<TQLMInternalLockedDBFile> file_;
    TQLMLockParams lockParams_;
};
