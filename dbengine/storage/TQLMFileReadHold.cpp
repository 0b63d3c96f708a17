/*
 * Takes the disk file's shared read through the disk page manager at construction and ends it at
 * destruction. This happens only for a disk database while the ReadHolds shortcut is on; otherwise
 * pages_ stays null and the destructor ends nothing.
 */
#include "dbengine/storage/TQLMFileReadHold.h"

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"

TQLMDiskPageManager* TQLMFileReadHold::FileOf(TQLMDatabaseData* database) {
    auto* disk = dynamic_cast<TQLMDiskDatabaseData*>(database);
    return disk != nullptr ? disk->DiskPageManager() : nullptr;
}

TQLMFileReadHold::TQLMFileReadHold(TQLMDatabaseData* database) {
    TQLMDiskPageManager* pages = FileOf(database);
    if (pages == nullptr || !QLMShortcuts::On(QLMShortcuts::TShortcut::ReadHolds))
        return;
    pages->BeginFileRead();
    pages_ = pages;
}

TQLMFileReadHold::~TQLMFileReadHold() {
    if (pages_ != nullptr)
        pages_->EndFileRead();
}
