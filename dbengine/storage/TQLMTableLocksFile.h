#pragma once

#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMInternalLockedDBFile.h"

#include <cstdint>

class TQLMDiskPageManager;

// A table's lock file: n x 11 bytes for n session slots, made with the table
// (n = the database's maximum session count):
//   t x n + s      lock byte of slot s for lock type t (0-4, 4 = record lock)
//   5 x n + 6 x s  the record slot s has locked: int32 page, int16 item
// The engine keeps its locks in memory (TQLMTableLocksManager) and never
// reads or writes these bytes: the file is only made, opened and deleted.
class TQLMTableLocksFile {
public:
    static constexpr int32_t kBytesPerSlot = 11;

    TQLMTableLocksFile(TQLMDiskPageManager& pageManager, const TQLMLockParams& lockParams);

    // Makes the file for `slotCount` sessions; its first page.
    int32_t CreateFile(int32_t slotCount, int32_t tableID);
    void OpenFile(int32_t firstPageNo);
    // Frees the pages of the opened file under the engine's session.
    void DeleteFile();

    int32_t SlotCount() const noexcept { return slotCount_; }

private:
    TQLMInternalLockedDBFile file_;
    int32_t slotCount_ = 0;
    TQLMLockParams lockParams_;
};
