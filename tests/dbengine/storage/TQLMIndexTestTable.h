#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "tests/dbengine/storage/support/QLMTestRows.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Memory pages of any size, counting the pages read from storage.
class TQLMIndexTestPageManager : public TQLMMemoryPageManager {
public:
    explicit TQLMIndexTestPageManager(int32_t pageSize) { SetPageGeometry(pageSize, 0); }
    void ReadPage(TQLMPage& page) override {
        ++reads;
        TQLMMemoryPageManager::ReadPage(page);
    }
    int64_t reads = 0;
};

// A table for index tests: columns laid out as a real table lays them out,
// rows kept in record-ID order in memory, pages in small memory pages.
class TQLMIndexTestTable : public TQLMIndexedTable {
public:
    struct TColumn {
        std::string Name;
        int AdvancedType;
        int32_t Size = 0;
    };

    TQLMIndexTestTable(const std::vector<TColumn>& columns, int32_t pageSize);

    TQLMPageManager* GetPageManager() override { return storage ? storage : &pages; }
    TQLMBaseFieldManager* GetFieldManager() override { return &fields; }
    int32_t GetRecordBufferSize() override { return recordSize_; }
    bool NeedsPageReload(int32_t) override {
        ++reloadChecks;
        return false;
    }
    void NavigateRecords(TQLMNavigationRequest& request) override;
    int32_t NextObjectID() override { return ++lastObjectID; }

    // A record buffer with every column null.
    TQLMMemoryBlock NewRecord() const;
    void SetInt(void* record, int32_t fieldNo, int32_t value) const;
    void SetLargeInt(void* record, int32_t fieldNo, int64_t value) const;
    void SetDouble(void* record, int32_t fieldNo, double value) const;
    void SetText(void* record, int32_t fieldNo, const std::string& text) const;
    void SetNull(void* record, int32_t fieldNo) const;

    // Stores a row; its record ID.
    TQLMRecordID AddRow(const void* record);
    void RemoveRow(const TQLMRecordID& id);
    // The pages the indexes fetched from the cache or from storage so far.
    int64_t PagesTouched() const { return reloadChecks + pages.reads; }

    TQLMBaseSequenceManager sequences;
    TQLMBaseFieldManager fields{&sequences};
    TQLMIndexTestPageManager pages;
    TQLMPageManager* storage = nullptr; // other pages than `pages`, set before use
    TQLMTestRows rows;
    int32_t lastObjectID = 100;
    int64_t reloadChecks = 0;
    int32_t navigations = 0;

private:
    const TQLMFieldDef& Field(int32_t fieldNo) const;

    int32_t recordSize_ = 0;
    uint64_t nextRow_ = 0;
};
