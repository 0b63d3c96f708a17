#pragma once

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/TQLMDatabaseSession.h"
#include "dbengine/storage/TQLMTransactionCursor.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A session for database tests: the names, options, lock parameters and
// crypto info the databases read; every operation is unused.
class TQLMTestSession : public TQLMDatabaseSession {
public:
    explicit TQLMTestSession(const std::string& fileName = {}, int32_t retryCount = 1,
                             int32_t delay = 0) {
        DatabaseName = "test";
        DatabaseFileName = fileName;
        LockRetryCount = retryCount;
        LockDelay = delay;
    }

    bool GetConnected() override { return SessionID > 0; }
    void SetConnected(bool) override { NotUsed(); }
    void Flush() override { NotUsed(); }
    double GetFormatVersion() override { return NotUsed(); }
    int32_t GetPageCount() override { return NotUsed(); }
    int32_t GetFreePageCount() override { return NotUsed(); }
    bool IsEncrypted() override { return NotUsed(); }
    bool HasPassword() override { return NotUsed(); }
    bool CheckPassword() override { return NotUsed(); }
    bool DatabaseExists() override { return NotUsed(); }
    void GetTableNames(std::vector<std::string>&) override { NotUsed(); }
    bool TableExists(const std::string&) override { return NotUsed(); }
    void EmbedInFile(const std::string&, const std::string&) override { NotUsed(); }
    void DetachFromHostFile() override { NotUsed(); }
    bool DatabaseFileExists() override { return NotUsed(); }
    bool InTransaction() override { return NotUsed(); }
    void StartTransaction() override { NotUsed(); }
    void Commit(bool) override { NotUsed(); }
    void Rollback() override { NotUsed(); }

private:
    static int NotUsed() { throw std::logic_error("not used by these tests"); }
};

// A cursor for database tests: a table name, a session, a position and a
// record buffer of `recordSize` bytes, kept and put back for transactions
// the way the local cursor does. Every other operation is unused.
class TQLMTestCursor : public TQLMCursor, public TQLMTransactionCursor {
public:
    TQLMTestCursor(TQLMBaseSession& session, const std::string& tableName, int32_t recordSize = 8)
        : record(static_cast<size_t>(recordSize)) {
        Session = &session;
        TableName = tableName;
        RecordBuffer = record.data();
    }

    void SavePosition() override {
        savedPosition = SavePositionRecord();
        savedRecord = record;
        saved = true;
    }
    void RestorePosition() override {
        if (!saved)
            return;
        RestorePositionRecord(savedPosition);
        record = savedRecord;
        saved = false;
    }

    std::vector<uint8_t> record;
    std::vector<uint8_t> savedRecord;
    TQLMCursorPosition savedPosition;
    bool saved = false;

    void CreateTable(const TQLMFieldDefs&, const TQLMIndexDefs&,
                     const TQLMConstraintDefs&) override {
        NotUsed();
    }
    void DeleteTable(bool) override { NotUsed(); }
    void EmptyTable() override { NotUsed(); }
    void RenameTable(const std::string&) override { NotUsed(); }
    bool RepairTable(std::string&, TQLMBaseSession*) override { return NotUsed(); }
    void AddConstraint(const TQLMConstraintDef&) override { NotUsed(); }
    void DropConstraint(const std::string&, bool, bool) override { NotUsed(); }
    void LoadFromStream(TQLMStream&) override { NotUsed(); }
    void SaveToStream(TQLMStream&, bool, uint8_t, int32_t) override { NotUsed(); }
    void GetSQLScript(bool, bool, bool, bool, bool, bool, bool, std::string&) override {
        NotUsed();
    }
    void LoadFieldDefs() override { NotUsed(); }
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override {
        NotUsed();
    }
    void CloseTable() override { NotUsed(); }
    void InitRecordBuffer(void*, bool) override { NotUsed(); }
    void AddIndex(const TQLMIndexDef&) override { NotUsed(); }
    void DeleteIndex(const std::string&) override { NotUsed(); }
    void DeleteAllIndexes() override { NotUsed(); }
    void FindIndexForFields(const std::vector<std::string>*, const std::vector<std::string>*,
                            const std::vector<std::string>*, std::string&) override {
        NotUsed();
    }
    bool CurrentRecordExists() override { return NotUsed(); }
    int64_t GetRecordCount() override { return NotUsed(); }
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode) override {
        NotUsed();
        return grrError;
    }
    void SetRecNo(int64_t) override { NotUsed(); }
    int64_t GetRecNo() override { return NotUsed(); }
    void BeginInsert() override { NotUsed(); }
    void BeginEdit() override { NotUsed(); }
    void CancelRecord(bool) override { NotUsed(); }
    void PostRecord(bool) override { NotUsed(); }
    void DeleteRecord() override { NotUsed(); }
    int64_t DeleteAllRecords() override { return NotUsed(); }
    int64_t UpdateAllRecords(const std::vector<std::string>&,
                             const std::vector<const TQLMVariant*>&, bool) override {
        return NotUsed();
    }
    void ResetRecordBitmap() override { NotUsed(); }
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
    void CancelRange() override { NotUsed(); }
    void SetRange(void*, void*, int32_t, int32_t, bool, bool) override { NotUsed(); }
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression>) override { NotUsed(); }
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
};
