#pragma once

#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <string>

// A table of a fresh database file in a test folder: the database's page
// manager, a column list and the table's PFS map file, for the tests of the
// page maps and the record manager.
class TQLMTestDiskTable : public TQLMDiskRecordTable {
public:
    static constexpr int32_t kTableID = 7;
    static constexpr int32_t kSession = 1;

    explicit TQLMTestDiskTable(uint16_t pageSize = 512, TQLMFileSystem* fileSystem = nullptr);
    // Opens another's database file again, with the same columns.
    explicit TQLMTestDiskTable(const TQLMTestDiskTable& closed);
    ~TQLMTestDiskTable() override;

    std::string GetTableName() const override { return "Items"; }
    int32_t GetTableID() override { return kTableID; }
    TQLMPageManager* GetPageManager() override { return &Pages; }
    bool NeedsPageReload(int32_t) override { return false; }
    bool IsExclusive() const override { return Exclusive; }
    int32_t GetRandomSearchRetryCount() const override { return RetryCount; }
    const TQLMFieldDefs& GetFieldDefs() const override { return Fields; }

    // Adds a column (advanced type, size) and lays the columns out again.
    TQLMFieldDef& AddField(const std::string& name, int advancedType, int32_t size = 0);
    int32_t RecordBufferSize() const;
    int32_t DiskRecordSize() const;
    // The bytes of a page as the file holds them (after a commit).
    std::vector<uint8_t> FilePage(int32_t pageNo) const;

    TQLMTestFolder Folder;
    std::string FileName;
    TQLMDiskPageManager Pages;
    TQLMFieldDefs Fields;
    int32_t MapFilePageNo = -1;
    int32_t RetryCount = 10;
    bool Exclusive = true;
};
