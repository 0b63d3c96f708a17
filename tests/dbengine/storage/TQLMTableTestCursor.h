#pragma once

#include "TQLMIndexTestSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/QLMTableCursorOpener.h"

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
class TQLMTableTestCursor : public TQLMCursor {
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

    // ---- unused by these tests
    void DeleteTable(bool) override { NotUsed(); }
    void EmptyTable() override { NotUsed(); }
    void RenameTable(const std::string&) override { NotUsed(); }
    bool RepairTable(std::string&, TQLMBaseSession*) override { return NotUsed(); }
    void LoadFromStream(TQLMStream&) override { NotUsed(); }
    void SaveToStream(TQLMStream&, bool, uint8_t, int32_t) override { NotUsed(); }
    void GetSQLScript(bool, bool, bool, bool, bool, bool, bool, std::string&) override {
        NotUsed();
    }
    void AddIndex(const TQLMIndexDef&) override { NotUsed(); }
    void DeleteIndex(const std::string&) override { NotUsed(); }
    void DeleteAllIndexes() override { NotUsed(); }
    void FindIndexForFields(const std::vector<std::string>*, const std::vector<std::string>*,
                            const std::vector<std::string>*, std::string&) override {
        NotUsed();
    }
    void CancelRecord(bool) override { NotUsed(); }
    void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {
        NotUsed();
    }
    void SetFilter(const std::string&, bool, bool) override { NotUsed(); }
    void ClearFilter() override { NotUsed(); }
    bool Locate(const std::vector<std::string>&, const std::vector<const TQLMVariant*>&, bool,
                bool) override {
        return NotUsed();
    }
    bool SeekKey(int32_t) override { return NotUsed(); }
    TQLMStream* OpenBlob(bool, int32_t, TQLMBlobOpenMode) override {
        NotUsed();
        return nullptr;
    }
    void CloseBlob(int32_t) override { NotUsed(); }
    void CloseBlobs(bool) override { NotUsed(); }
    int64_t GetLastAutoinc(int32_t) override { return NotUsed(); }
    void SetLastAutoinc(int32_t, int64_t) override { NotUsed(); }
    void BeginRead() override { NotUsed(); }
    void EndRead() override { NotUsed(); }
    void LockTableS(int32_t) override { NotUsed(); }
    void UnlockTableS(int32_t) override { NotUsed(); }
    void LockTableIRW(int32_t) override { NotUsed(); }
    void UnlockTableIRW(int32_t) override { NotUsed(); }
    void LockTableRW(int32_t) override { NotUsed(); }
    void UnlockTableRW(int32_t) override { NotUsed(); }
    bool TryLockTableS() override { return NotUsed(); }
    bool TryUnlockTableS() override { return NotUsed(); }
    bool TryLockTableIRW() override { return NotUsed(); }
    bool TryUnlockTableIRW() override { return NotUsed(); }
    bool TryLockTableRW() override { return NotUsed(); }
    bool TryUnlockTableRW() override { return NotUsed(); }

private:
    static int NotUsed() { throw std::logic_error("not used by these tests"); }
    TQLMDatabaseData& Database() const;

    TQLMTableData* table_ = nullptr;
};
