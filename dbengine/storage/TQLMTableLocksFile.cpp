/*
 * Wraps an internal locked file of the table-locks page type and keeps its session slot count,
 * which create, open and delete each set.
 */
#include "dbengine/storage/TQLMTableLocksFile.h"

#include "dbengine/base/QLMConstants.h"

TQLMTableLocksFile::TQLMTableLocksFile(TQLMDiskPageManager& pageManager,
                                       const TQLMLockParams& lockParams)
    : file_(pageManager, PageTypeIDTableLocks), lockParams_(lockParams) {}

int32_t TQLMTableLocksFile::CreateFile(int32_t slotCount, int32_t tableID) {
    file_.CreateFile(int64_t{slotCount} * kBytesPerSlot, tableID);
    slotCount_ = slotCount;
    return file_.FirstPageNo();
}

void TQLMTableLocksFile::OpenFile(int32_t firstPageNo) {
    file_.OpenFile(firstPageNo);
    // The file holds 11 bytes per slot, so 88 bytes give 8 slots.
    slotCount_ = static_cast<int32_t>(file_.Size() / kBytesPerSlot);
}

void TQLMTableLocksFile::DeleteFile() {
    file_.DeleteFile();
    slotCount_ = 0;
}
