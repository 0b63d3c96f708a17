#pragma once

#include "TQLMTableTestRecordManager.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "dbengine/storage/TQLMTableData.h"

#include <cstdint>
#include <memory>

// Memory pages of a chosen size, so that small tables already have
// indexes of several levels.
class TQLMTableTestPageManager : public TQLMMemoryPageManager {
public:
    explicit TQLMTableTestPageManager(int32_t pageSize) { SetPageGeometry(pageSize, 0); }
};

// The table kind of the storage tests: rows in a TQLMTableTestRecordManager,
// index pages in memory, the base table's operations everywhere else. Its
// record operations do what every kind does around the record manager:
// referential actions, index keys, and keeping the cursor's bitmap current.
class TQLMTableTestData : public TQLMTableData {
public:
    TQLMTableTestData(TQLMDatabaseData& database, const std::string& tableName);
    ~TQLMTableTestData() override;

    TQLMPageManager* GetPageManager() override { return &pages_; }
    TQLMBaseRecordManager* CreateRecordManager(int32_t mapFileID) override;
    void CreateTable(TQLMCursor& cursor, const TQLMFieldDefs& fieldDefs,
                     const TQLMConstraintDefs& constraintDefs,
                     const TQLMIndexDefs& indexDefs) override;
    int64_t RecordIDToRowID(const TQLMRecordID& recordID) override;
    void RowIDToRecordID(TQLMRecordID& recordID, int64_t rowID) override;
    int CompareRecordIDs(const TQLMRecordID& a, const TQLMRecordID& b) override;
    bool InsertRecord(TQLMCursor& cursor) override;
    bool DeleteRecord(TQLMCursor& cursor) override;
    bool UpdateRecord(TQLMCursor& cursor) override;
    void SetPhysicalRecNo(TQLMCursor& cursor, int64_t recNo) override;
    int64_t GetPhysicalRecNo(TQLMCursor& cursor) override;
    int64_t GetPhysicalRecordCount() override;
    void SaveMetadata(int32_t) override { ++metadataSaves; }

    TQLMTableTestRecordManager& Rows() const;

    int32_t metadataSaves = 0;

private:
    TQLMTableTestPageManager pages_{512};
};

// A database without a file whose tables are test tables.
class TQLMTableTestDatabase : public TQLMDatabaseData {
public:
    TQLMTableTestDatabase() : TQLMDatabaseData("MEMORY") {}
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override {
        return AddTableData(std::make_unique<TQLMTableTestData>(*this, cursor.TableName));
    }
};
