#pragma once

#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/storage/QLMTableCursorOpener.h"
#include "dbengine/storage/TQLMRowBlobs.h"
#include "dbengine/storage/TQLMTransactionCursor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Exception;
class TQLMDatabaseData;
class TQLMLocalBLOBStream;
class TQLMPlainRowAppender;
class TQLMRecordIDArray;
class TQLMTableData;
struct TQLMTableRepairOutcome;

// The engine's cursor: one position on one table, through which the
// dataset components, the SQL layer and the transactions read and change a
// table. Each operation goes to the shared table object of its table (one
// per open table of a database) or, for table-level operations, to the
// database object of its session (a TQLMLocalSession).
//
// Table-level operations (create, delete, empty, rename, ...) close the
// cursor first and run under the database object's lock. A disk table is
// worked on through a table object made for the operation; an in-memory or
// temporary table through the one open table object, since its rows live
// there.
//
// Edit operations never raise for a refused write: they leave
// LastErrorCode (and LastErrorMessage) for the dataset:
//    0 success
//   -1 the insert failed        -2 the update failed       -3 the delete failed
//   -8 the constraint check refused the record (its message)
//   -9, -10, -11 edit, delete or cancel on a temporary table
// and, where the storage failed the write, the error in LastStorageFailure.
//
// The caller points RecordBuffer (and for an update OldRecordBuffer) at its
// own buffers before it reads or edits; after a read it writes the cursor's
// record ID into the buffer (at RecordIDOffset), which the update and the
// delete take as the row to change.
class TQLMLocalCursor : public TQLMCursor, public TQLMTransactionCursor {
public:
    // The result codes of the edit operations.
    enum TEditResult : int32_t {
        erOK = 0,
        erInsertFailed = -1,
        erUpdateFailed = -2,
        erDeleteFailed = -3,
        erConstraintViolated = -8,
        erTemporaryEdit = -9,
        erTemporaryDelete = -10,
        erTemporaryCancel = -11,
    };
    // The byte after the record ID in a record buffer.
    enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

    TQLMLocalCursor() = default;
    // Closes the table first.
    ~TQLMLocalCursor() override;

    // The table-cursor opener of the storage layer: an open cursor of the
    // request's session on its table, with field definitions loaded.
    static std::unique_ptr<TQLMCursor> OpenTableCursor(const TQLMTableCursorRequest& request);

    // ---- table operations
    // An in-memory or temporary table of that name is replaced.
    void CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                     const TQLMConstraintDefs& constraintDefs) override;
    void DeleteTable(bool cascade) override;
    void EmptyTable() override;
    void RenameTable(const std::string& newName) override;
    void RenameField(const std::string& oldName, const std::string& newName) override;
    // In-memory and temporary tables need no repair (true). A disk table
    // opened exclusively is copied row by row into a new table, which then
    // takes its place; see TQLMLocalCursorRepair.cpp.
    bool RepairTable(std::string& log, TQLMBaseSession* session) override;
    // The same, with what became of the table's rows in `outcome`.
    bool RepairTable(std::string& log, TQLMBaseSession* session, TQLMTableRepairOutcome& outcome);
    // The copy a repair makes of a disk table opened exclusively: a new
    // table `targetName` of `session` (this cursor's own when null; a name
    // of its own beside the table when empty) with the table's definitions,
    // holding every row that can be read whole, in one commit when the
    // session is another database's; see TQLMLocalCursorRepair.cpp. With
    // `foreignKeys` the table's foreign keys are left out of the new table
    // and handed back there, to be added once the tables they name are
    // there. The new table open; null when the table cannot be opened or
    // the new one made (logged). A failure of the storage raises, and the
    // new table is dropped again. What became of the rows goes to `outcome`.
    std::unique_ptr<TQLMLocalCursor> CopyReadableRows(std::string& log, TQLMBaseSession* session,
                                                      std::string targetName,
                                                      TQLMConstraintDefs* foreignKeys,
                                                      TQLMTableRepairOutcome& outcome);
    // A foreign key, on a cursor open with exclusive use.
    void AddConstraint(const TQLMConstraintDef& definition) override;
    void DropConstraint(const std::string& name, bool cascade, bool fromPartner) override;
    // In-memory and temporary tables only.
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream, bool compress, uint8_t mode, int32_t value) override;
    // The table as SQL statements; see TQLMLocalCursorScript.cpp.
    void GetSQLScript(bool includeCreate, bool includeDrop, bool includeIndexes,
                      bool dropIndexesFirst, bool includeData, bool includeBLOBValues,
                      bool bracketNames, std::string& script) override;

    // ---- opening and definitions
    void LoadFieldDefs() override;
    // A missing in-memory table is created from the lists given.
    void OpenTable(const TQLMFieldDefs* fieldDefs, const TQLMIndexDefs* indexDefs,
                   const TQLMConstraintDefs* constraintDefs) override;
    // Binds straight to an open table object, without attaching (a scan for
    // an index build); field definitions are loaded.
    TQLMLocalCursor& OpenOnTableData(TQLMTableData& tableData);
    void RefreshDefs() override;
    void CloseTable() override;
    void InitRecordBuffer(void* buffer, bool applyDefaults) override;
    TQLMIndexDefs* GetIndexDefs() override;
    void AddIndex(const TQLMIndexDef& definition) override;
    void DeleteIndex(const std::string& indexName) override;
    void DeleteAllIndexes() override;
    void FindIndexForFields(const std::vector<std::string>* fieldNames,
                            const std::vector<std::string>* directions,
                            const std::vector<std::string>* caseOptions,
                            std::string& indexName) override;

    // ---- records
    bool CurrentRecordExists() override;
    int64_t GetRecordCount() override;
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) override;
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    void BeginInsert() override {}
    void BeginEdit() override;
    void CancelRecord(bool wasInserting) override;
    void PostRecord(bool inserting) override;
    void DeleteRecord() override;
    int64_t DeleteAllRecords() override;
    int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                             const std::vector<const TQLMVariant*>& values, bool cascade) override;
    void ResetRecordBitmap() override;

    // ---- what the cursor shows
    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& displayNames) override;
    void SetFilter(const std::string& filterText, bool caseInsensitive,
                   bool partialCompare) override;
    void ClearFilter() override;
    bool Locate(const std::vector<std::string>& keyFields,
                const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                bool partialKey) override;
    bool SeekKey(int32_t searchKind) override;
    TQLMGetRecordResult SeekKeyRecord(int32_t searchKind) override;
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) override;

    // ---- BLOB columns
    TQLMStream* OpenBlob(bool inserting, int32_t fieldNo, TQLMBlobOpenMode mode) override;
    void CloseBlob(int32_t fieldNo) override;
    void CloseBlobs(bool writableOnly) override;
    bool ReadPlainBlob(int32_t fieldNo, std::string& bytes) override;
    bool ReadStoredBlob(int32_t fieldNo, TQLMStoredBlob& value) override;
    bool WritePlainBlob(int32_t fieldNo, const std::string& bytes) override;

    // ---- autoincrement values, read brackets, table locks
    int64_t GetLastAutoinc(int32_t fieldNo) override;
    void SetLastAutoinc(int32_t fieldNo, int64_t value) override;
    void BeginRead() override;
    void EndRead() override;
    // Inside a transaction of the session the transaction holds the locks:
    // these do nothing (and the Try forms answer true).
    void LockTableS(int32_t nativeError) override;
    void UnlockTableS(int32_t nativeError) override;
    void LockTableIRW(int32_t nativeError) override;
    void UnlockTableIRW(int32_t nativeError) override;
    void LockTableRW(int32_t nativeError) override;
    void UnlockTableRW(int32_t nativeError) override;
    bool TryLockTableS() override;
    bool TryUnlockTableS() override;
    bool TryLockTableIRW() override;
    bool TryUnlockTableIRW() override;
    bool TryLockTableRW() override;
    bool TryUnlockTableRW() override;

    // ---- positions kept by a transaction
    // Keeps the position and a copy of the current record buffer.
    void SavePosition() override;
    // Puts them back (a transaction rolled back); without a saved buffer the
    // current buffer pointer is cleared.
    void RestorePosition() override;
    void FreeSavedPosition() noexcept;

    // The table object the cursor is bound to; null while closed.
    TQLMTableData* TableData() const noexcept { return tableData_; }
    // The bound table's plain appends; null where it has none.
    TQLMPlainRowAppender* PlainRows() const noexcept override;
    // One sort at a time, of a table bound.
    std::unique_ptr<TQLMSortedRows> SortRows(const TQLMIndexDef& index,
                                             const TQLMSortRequest& request,
                                             const TQLMSortedRows::TKept& kept) override;
    // Sets `ids` to compare as the bound table orders the records it stores.
    void SetStorageOrder(TQLMRecordIDArray& ids) const;
    // The database object of the last table operation or opening.
    TQLMDatabaseData* DatabaseData() const noexcept { return database_; }

private:
    bool IsDiskCursor() const noexcept { return !InMemory && !Temporary; }
    bool InSessionTransaction() const;
    // The bound database object of the cursor's session (11650).
    TQLMDatabaseData& SessionDatabase();
    // The open table object (11653 while closed).
    TQLMTableData& OpenedTable() const;
    // Runs a table operation on its table object under the database's lock.
    void RunTableOperation(int32_t notFoundCode,
                           const std::function<void(TQLMTableData&)>& operation);
    [[noreturn]] void RaiseTableNotFound(int32_t nativeError) const;
    void RaiseInsideTransaction(int32_t nativeError) const;
    void RefreshIndexAndConstraintDefs();
    void CopyDefinitionsOf(TQLMTableData& table);
    // Copy the table's lists unless the copies held were taken at the
    // managers' current stamps.
    void CopyIndexDefsOf(TQLMTableData& table);
    void CopyConstraintDefsOf(TQLMTableData& table);
    void ResetOnClose() noexcept;
    // A restricted cursor's rows are its bitmap's: bulk operations need it built.
    void BuildBitmapIfRestricted(TQLMTableData& table);
    void StartEdit() noexcept;
    void SetEditResult(int32_t code, const std::string& message);
    void SetEditFailure(int32_t code, const Exception& error);
    void WriteRecordIDToBuffer() const;
    // An inserted row handed to InsertsSortedBy.
    bool InsertIntoSort();
    TQLMRecordID RecordIDOfBuffer() const;
    void CheckRecordBuffer(int32_t nativeError) const;
    void LockTable(int lockType, int32_t nativeError);
    void UnlockTable(int lockType, int32_t nativeError);
    bool TryTableLock(int lockType, bool lock);
    bool TableLockCall(int lockType, bool lock);
    // The stream at a position of the BLOB list; an empty entry raises the code.
    TQLMLocalBLOBStream& BlobAt(size_t index, int32_t nativeError) const;
    int32_t TableFieldOfBlob(int32_t fieldNo, int32_t badNumberCode) const;
    // The value of the BLOB column of the record buffer as the row's load
    // read it (TQLMRowBlobs), where it stands for the stored value still,
    // for a `plain` read one stored uncompressed; null where the table is to
    // read it.
    const TQLMRowBlobs::TValue* ValueReadWithRow(int32_t tableNo, bool plain);
    // The check of a value served so, with the invariant checks on: where
    // no page changed since the value was read, it is what a read of its
    // item in `buffer`'s column gives; std::logic_error otherwise.
    void CheckValueReadWithRow(int32_t tableNo, const void* buffer,
                               const TQLMRowBlobs::TValue& value);

    // ---- the SQL script (TQLMLocalCursorScript.cpp)
    void AppendCreateStatement(std::string& script, const std::string& tableName,
                               bool bracketNames) const;
    void AppendColumnDefinition(std::string& script, const TQLMFieldDef& field,
                                bool bracketNames) const;
    void AppendIndexStatements(std::string& script, const std::string& tableName,
                               bool dropIndexesFirst, bool bracketNames) const;
    void AppendInsertStatements(std::string& script, const std::string& tableName,
                                bool includeBLOBValues, bool bracketNames);
    void AppendInsertStatement(std::string& script, const std::string& tableName,
                               bool includeBLOBValues, bool bracketNames);
    std::string BlobValueText(int32_t tableFieldNo);

    // ---- repair (TQLMLocalCursorRepair.cpp)
    void CopyRowsForRepair(TQLMLocalCursor& target, std::string& log,
                           TQLMTableRepairOutcome& outcome);
    bool CopyRowForRepair(TQLMLocalCursor& target, std::string& log);
    void LogLeftOut(std::string& log, int32_t fieldNo, const std::string& reason) const;
    void LeaveOut(TQLMLocalCursor& target) noexcept;

    TQLMTableData* tableData_ = nullptr;   // shared by the table's cursors; not owned
    TQLMDatabaseData* database_ = nullptr; // not owned
    std::optional<TQLMCursorPosition> savedPosition_;
    TQLMMemoryBlock savedRecord_;
    bool boundToTableData_ = false;
    // The managers' stamps when IndexDefs and ConstraintDefs were copied
    // (0: no copy held).
    uint64_t indexDefsStamp_ = 0;
    uint64_t constraintDefsStamp_ = 0;
    // The BLOB values the moves read with the rows (RowBlobs, while the
    // cursor is open on a disk table).
    TQLMRowBlobs rowBlobs_;
};

// Makes the local cursor the storage layer's table-cursor opener (the
// cursor's unit also does so when it is loaded).
void RegisterLocalTableCursors() noexcept;
