/*
 * Forwards each call to an internal database file of the most-updated page type, passing the
 * table's reload check through. Creating a file returns the first page number the wrapped file
 * reports.
 */
#include "dbengine/storage/TQLMTableMostUpdatedFile.h"

#include "dbengine/base/QLMConstants.h"

TQLMTableMostUpdatedFile::TQLMTableMostUpdatedFile(TQLMPageManager& pageManager,
                                                   TQLMPageReloadCheck reloadCheck)
    : file_(pageManager, QLMPageTypeIDTableMostUpdated, std::move(reloadCheck)) {}

int32_t TQLMTableMostUpdatedFile::CreateFile(int32_t sessionID, int32_t tableID) {
    file_.CreateFile(sessionID, tableID);
    return file_.FirstPageNo();
}

void TQLMTableMostUpdatedFile::OpenFile(int32_t firstPageNo, bool keepLoaded) {
    file_.OpenFile(firstPageNo, keepLoaded);
}

void TQLMTableMostUpdatedFile::DeleteFile(int32_t sessionID, int32_t firstPageNo) {
    file_.DeleteFile(sessionID, firstPageNo);
}
