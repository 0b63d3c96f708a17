#pragma once

#include "TQLMDiskTestSession.h"
#include "TQLMStorageTestCursor.h"
#include "dbengine/storage/TQLMDiskTableData.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMLocalBLOBStream;

// A cursor of the disk table tests: the table, record, BLOB and lock
// operations of the local cursor, passed to the table objects of its
// session's disk database. Opening uses the database's shared table object;
// table operations use an object made for the operation, as the local
// cursor does.
class TQLMDiskTestCursor : public TQLMStorageTestCursor {
public:
    TQLMDiskTestCursor(TQLMDiskTestSession& session, const std::string& tableName,
                       bool exclusive = false);
    ~TQLMDiskTestCursor() override;

    // Opens cursors for partner tables (registered by the tests).
    static std::unique_ptr<TQLMCursor> Open(const TQLMTableCursorRequest& request);

    void CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                     const TQLMConstraintDefs& constraintDefs) override;
    void DeleteTable(bool cascade) override;
    void EmptyTable() override;
    void RenameTable(const std::string& newName) override;
    void RenameField(const std::string& oldName, const std::string& newName) override;
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override;
    void CloseTable() override;
    void InitRecordBuffer(void* buffer, bool applyDefaults) override;
    void AddIndex(const TQLMIndexDef& definition) override;
    void DeleteIndex(const std::string& indexName) override;
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) override;
    void BeginEdit() override;
    void CancelRecord(bool wasInserting) override;
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) override;
    TQLMStream* OpenBlob(bool inserting, int32_t fieldNo, TQLMBlobOpenMode mode) override;
    void CloseBlob(int32_t fieldNo) override;
    void CloseBlobs(bool writableOnly) override;
    int64_t GetLastAutoinc(int32_t fieldNo) override;
    void SetLastAutoinc(int32_t fieldNo, int64_t value) override;
    void BeginRead() override;
    void EndRead() override;

    TQLMDiskTableData& Table() const override;
    TQLMDiskTestSession& TestSession() const;

private:
    TQLMDiskDatabaseData& Database() const;
    // Runs `work` on a table object made for the operation, freed after.
    void OnOwnTableObject(const std::function<void(TQLMDiskTableData&)>& work);

    TQLMDiskTableData* table_ = nullptr;
    std::vector<std::unique_ptr<TQLMLocalBLOBStream>> blobs_;
};
