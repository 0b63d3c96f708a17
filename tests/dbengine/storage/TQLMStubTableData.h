#pragma once

#include "dbengine/storage/TQLMTableData.h"

#include <stdexcept>

// A table object for tests of the database and transaction layers, which
// only keep tables in their lists and tell them of transactions: every
// operation of a table kind's own storage is unused.
class TQLMStubTableData : public TQLMTableData {
public:
    using TQLMTableData::TQLMTableData;

    TQLMPageManager* GetPageManager() override { return nullptr; }
    TQLMBaseRecordManager* CreateRecordManager(int32_t) override {
        return NotUsed<TQLMBaseRecordManager*>();
    }
    void CreateTable(TQLMCursor&, const TQLMFieldDefs&, const TQLMConstraintDefs&,
                     const TQLMIndexDefs&) override {
        NotUsed<int>();
    }
    int64_t RecordIDToRowID(const TQLMRecordID&) override { return NotUsed<int64_t>(); }
    void RowIDToRecordID(TQLMRecordID&, int64_t) override { NotUsed<int>(); }
    int CompareRecordIDs(const TQLMRecordID&, const TQLMRecordID&) override {
        return NotUsed<int>();
    }
    bool InsertRecord(TQLMCursor&) override { return NotUsed<bool>(); }
    bool DeleteRecord(TQLMCursor&) override { return NotUsed<bool>(); }
    bool UpdateRecord(TQLMCursor&) override { return NotUsed<bool>(); }
    void SetPhysicalRecNo(TQLMCursor&, int64_t) override { NotUsed<int>(); }
    int64_t GetPhysicalRecNo(TQLMCursor&) override { return NotUsed<int64_t>(); }
    int64_t GetPhysicalRecordCount() override { return NotUsed<int64_t>(); }

private:
    template <class T>
    static T NotUsed() {
        throw std::logic_error("not used by these tests");
    }
};
