// The disk record manager's construction and layout checks. Its other parts:
// TQLMDiskRecordManagerConversion.cpp (memory record <-> disk record),
// ...Items.cpp, ...Records.cpp and ...Navigation.cpp.
#include "dbengine/storage/TQLMDiskRecordManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMDiskRecordHelpers.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"

#include <algorithm>

TQLMDiskRecordManager::TQLMDiskRecordManager(TQLMDiskRecordTable* table,
                                             TQLMPageManager* pageManager,
                                             int32_t mapFileFirstPageNo, int32_t memoryRecordSize,
                                             int32_t diskRecordSize)
    : TQLMBaseRecordManager(memoryRecordSize),
      pageMaps_(std::make_unique<TQLMTablePageMapsManager>(table)), pageManager_(pageManager),
      table_(table), diskRecordSize_(diskRecordSize) {
    if (!pageManager_)
        throw EQLMException(10506, "Nil pointer occured");
    pageMaps_->OpenMapFile(mapFileFirstPageNo, table_->IsExclusive());
    const int32_t dataSize = DataSize();
    if (diskRecordSize_ > (dataSize - 1) / 2) {
        chainMode_ = true;
        recordsPerPage_ = 1;
    } else {
        int32_t n = diskRecordSize_ > 0 ? dataSize / diskRecordSize_ : 0;
        while (n > 1 && (n + 7) / 8 + int64_t{n} * diskRecordSize_ > dataSize)
            --n;
        if (n <= 1)
            throw EQLMException::CreateFmt(10522,
                                           "Error calculating records per page. RecordsPerPage = "
                                           "%d, DiskRecordBufferSize = %d, PageDataSize = %d",
                                           {n, diskRecordSize_, dataSize});
        recordsPerPage_ = n;
    }
    CheckLayout();
    diskRecord_ = TQLMMemoryBlock(diskRecordSize_, true);
    keptRecordPages_ = std::make_unique<TQLMKeptPageSet>(*pageManager_);
    keptItemPages_ = std::make_unique<TQLMKeptPageSet>(*pageManager_);
}

// The columns must lie within both record sizes, or a record would be
// copied past the end of a buffer.
void TQLMDiskRecordManager::CheckLayout() const {
    const TQLMFieldDefs& fields = Fields();
    bool fits = NullBitmapSize(fields.GetCount()) <= std::min(diskRecordSize_, RecordBufferSize);
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        fits = fits && field.StoredOffset >= 0 && field.BufferOffset >= 0 &&
               int64_t{field.StoredOffset} + field.StoredSize <= diskRecordSize_ &&
               int64_t{field.BufferOffset} + field.FullSize <= RecordBufferSize &&
               (!IsBLOBBaseFieldType(field.DataType) || field.FullSize >= 8) &&
               (field.DataType != bftString || field.FullSize >= 1) &&
               (field.DataType != bftWideString || field.FullSize >= 2) &&
               (!IsOutOfRow(field) || field.StoredSize == QLMRecordIDSize);
    }
    if (!fits)
        throw EQLMException::CreateFmt(10508,
                                       "Error - record layout does not fit the record size. "
                                       "TableName = '%s', RecordBufferSize = %d, "
                                       "DiskRecordBufferSize = %d",
                                       {table_->GetTableName(), RecordBufferSize, diskRecordSize_});
}

const TQLMFieldDefs& TQLMDiskRecordManager::Fields() const {
    return table_->GetFieldDefs();
}

TQLMPage* TQLMDiskRecordManager::FetchPage(int32_t sessionID, int32_t pageNo) {
    return pageMaps_->FetchPage(sessionID, pageNo);
}

void TQLMDiskRecordManager::CheckRecordPage(const TQLMPage& page) const {
    if (page.PageType() != PageTypeIDTableRows)
        throw EQLMException::CreateFmt(
            10553, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {page.PageType(), table_->GetTableName(), page.PageNo});
}
