#pragma once

#include "TQLMIndexTestSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "tests/dbengine/base/TQLMUnusedCursor.h"

#include <memory>
#include <stdexcept>

class TQLMDatabaseData;
class TQLMTableData;

// A session of the table tests: it knows its database, as the local
// session does.
class TQLMTableTestSession : public TQLMIndexTestSession {
public:
    TQLMTableTestSession(TQLMDatabaseData& database, int32_t sessionID)
        : TQLMIndexTestSession(sessionID), Database(&database) {}
    TQLMDatabaseData* Database;
};

// A cursor of the table tests: the few table and record operations of the
// local cursor, passed straight to the table object of its session's
// database. Unlike the local cursor, a refused post raises.
class TQLMTableTestCursor : public TQLMUnusedCursor {
public:
    TQLMTableTestCursor(TQLMTableTestSession& session, const std::string& tableName,
                        bool exclusive = false);
    ~TQLMTableTestCursor() override;

    // Opens cursors for table objects (registered by the tests).
    static std::unique_ptr<TQLMCursor> Open(const TQLMTableCursorRequest& request);

    void CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                     const TQLMConstraintDefs& constraintDefs) override;
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override;
    void LoadFieldDefs() override;
    void CloseTable() override;
    void InitRecordBuffer(void* buffer, bool applyDefaults) override;
    void AddConstraint(const TQLMConstraintDef& definition) override;
    void DropConstraint(const std::string& name, bool cascade, bool fromPartner) override;
    bool CurrentRecordExists() override;
    int64_t GetRecordCount() override;
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) override;
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    void BeginInsert() override {}
    void BeginEdit() override {}
    void PostRecord(bool inserting) override;
    void DeleteRecord() override;
    int64_t DeleteAllRecords() override;
    int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                             const std::vector<const TQLMVariant*>& values, bool cascade) override;
    void ResetRecordBitmap() override;
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) override;
    void CancelRange() override;
    void SetRange(void* startKey, void* endKey, int32_t startKeyFieldCount,
                  int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) override;

    TQLMTableData& Table() const;
    // Fresh record buffers of the table's layout (made by LoadFieldDefs).
    TQLMMemoryBlock record;
    TQLMMemoryBlock oldRecord;

private:
    TQLMDatabaseData& Database() const;

    TQLMTableData* table_ = nullptr;
};
