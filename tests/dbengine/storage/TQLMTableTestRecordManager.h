#pragma once

#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "tests/dbengine/storage/support/QLMTestRows.h"

#include <cstdint>
#include <map>
#include <vector>

// Rows of a test table kept in memory in record-ID order, several rows per
// "page" so that record IDs differ in both parts. It counts the rows it
// hands out, so tests can tell a search that read nothing.
class TQLMTableTestRecordManager : public TQLMBaseRecordManager {
public:
    using TQLMBaseRecordManager::TQLMBaseRecordManager;

    void EmptyTable(int32_t) override;
    bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t) override;
    bool UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID, int32_t) override;
    bool DeleteRecord(const TQLMRecordID& recordID, int32_t) override;
    bool RecordExists(const TQLMRecordID& recordID, int32_t) override;
    void Navigate(TQLMNavigationRequest& request) override;
    int64_t GetRecNo(const TQLMRecordID& recordID, int32_t) override;

    // The ID at a 1-based storage position; page -1 when there is none.
    TQLMRecordID IDAt(int64_t recNo) const;

    TQLMTestRows rows;
    int64_t reads = 0; // rows copied out by Navigate

private:
    uint64_t next_ = 0;
};
