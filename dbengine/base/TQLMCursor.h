#pragma once

#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursorPosition.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "dbengine/base/TQLMUnreadableValue.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TQLMBaseSession;
class TQLMDataSet;
class TQLMPlainRowAppender;
class TQLMRecordBitmap;
class TQLMRowBlobs;
class TQLMScanExpression;
class TQLMStream;
struct TQLMStoredBlob;
class TQLMVariant;

// What GetRecord reads: the current row, the next or the prior one.
enum TQLMGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
// What GetRecord found: a row, the start, the end, or a failure.
enum TQLMGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };
enum TQLMBlobOpenMode : uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// Decides whether a candidate row (in a record buffer) passes the owning
// dataset's record filter.
using TQLMRecordFilterCallback =
    std::function<bool(const void* recordBuffer, TQLMDataSet* dataSet)>;

// A position on one table with a current record buffer: the meeting point of
// the data-access components, the SQL layer and the storage engine's table
// objects. The table objects read and write the public members directly
// while they navigate, so the members are part of the contract, not private
// to the local cursor.
//
// Record buffers follow the layout in QLMRecordBuffer.h. Field numbers of
// the record-buffer functions count in the visible field list (the columns
// the cursor shows, each carrying its table field number) unless a function
// says otherwise.
class TQLMCursor {
public:
    TQLMCursor() = default;
    TQLMCursor(const TQLMCursor&) = delete;
    TQLMCursor& operator=(const TQLMCursor&) = delete;
    virtual ~TQLMCursor();

    // ---- table operations
    virtual void CreateTable(const TQLMFieldDefs& fieldDefs, const TQLMIndexDefs& indexDefs,
                             const TQLMConstraintDefs& constraintDefs) = 0;
    // With cascade also the foreign keys that involve the table.
    virtual void DeleteTable(bool cascade) = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const std::string& newName) = 0;
    // The base renames the column in the cursor's table field list: an
    // unknown old name raises 30345, a new name held by another column 30346.
    virtual void RenameField(const std::string& oldName, const std::string& newName);
    // Rebuilds the table from its readable rows; `session` may be null.
    virtual bool RepairTable(std::string& log, TQLMBaseSession* session) = 0;
    virtual void AddConstraint(const TQLMConstraintDef& definition) = 0;
    virtual void DropConstraint(const std::string& name, bool cascade, bool fromPartner) = 0;
    virtual void LoadFromStream(TQLMStream& stream) = 0;
    virtual void SaveToStream(TQLMStream& stream, bool compress, uint8_t mode, int32_t value) = 0;
    virtual void GetSQLScript(bool includeCreate, bool includeDrop, bool includeIndexes,
                              bool dropIndexesFirst, bool includeData, bool includeBLOBValues,
                              bool bracketNames, std::string& script) = 0;

    // ---- opening and definitions
    // Copies the columns and computes the buffer sizes (see CalcRecordLayout).
    virtual void LoadFieldDefs() = 0;
    // Any list may be null.
    virtual void OpenTable(const TQLMFieldDefs* fieldDefs, const TQLMIndexDefs* indexDefs,
                           const TQLMConstraintDefs* constraintDefs) = 0;
    // The base does nothing.
    virtual void RefreshDefs() {}
    virtual void CloseTable() = 0;
    // Marks every column null and, when asked, fills in the defaults.
    virtual void InitRecordBuffer(void* buffer, bool applyDefaults) = 0;
    // The base returns the cursor's copy.
    virtual TQLMIndexDefs* GetIndexDefs() { return IndexDefs.get(); }
    virtual void AddIndex(const TQLMIndexDef& definition) = 0;
    virtual void DeleteIndex(const std::string& indexName) = 0;
    virtual void DeleteAllIndexes() = 0;
    // The name of an index that fits the columns, or empty.
    virtual void FindIndexForFields(const std::vector<std::string>* fieldNames,
                                    const std::vector<std::string>* directions,
                                    const std::vector<std::string>* caseOptions,
                                    std::string& indexName) = 0;

    // ---- records
    virtual bool CurrentRecordExists() = 0;
    virtual int64_t GetRecordCount() = 0;
    virtual TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) = 0;
    virtual void SetRecNo(int64_t recNo) = 0; // from 1
    virtual int64_t GetRecNo() = 0;
    virtual void BeginInsert() = 0;
    virtual void BeginEdit() = 0;
    virtual void CancelRecord(bool wasInserting) = 0;
    // Refused writes leave LastErrorCode and LastErrorMessage instead of raising.
    virtual void PostRecord(bool inserting) = 0;
    virtual void DeleteRecord() = 0;
    virtual int64_t DeleteAllRecords() = 0;
    virtual int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                     const std::vector<const TQLMVariant*>& values,
                                     bool cascade) = 0;
    virtual void ResetRecordBitmap() = 0;

    // ---- what the cursor shows
    virtual void SetProjection(const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& displayNames) = 0;
    virtual void SetFilter(const std::string& filterText, bool caseInsensitive,
                           bool partialCompare) = 0;
    virtual void ClearFilter() = 0;
    virtual bool Locate(const std::vector<std::string>& keyFields,
                        const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                        bool partialKey) = 0;
    // Search kind 1 is an exact match.
    virtual bool SeekKey(int32_t searchKind) = 0;
    // SeekKey that also reads the record found into RecordBuffer, as
    // GetRecord(grmCurrent) right after it would: grrEOF, the cursor where it
    // was, when no key matches; else what that read gives. A cursor may do
    // both in one read of the table.
    virtual TQLMGetRecordResult SeekKeyRecord(int32_t searchKind);
    // The range is this object's own fields, which the table reads; both
    // start the record bitmap anew.
    virtual void CancelRange();
    // The key buffers stay the caller's.
    virtual void SetRange(void* startKey, void* endKey, int32_t startKeyFieldCount,
                          int32_t endKeyFieldCount, bool startExclusive, bool endExclusive);
    // Takes over the condition as the second filter; nullptr removes it.
    virtual void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) = 0;

    // ---- BLOB columns (visible field numbers)
    // The stream stays the cursor's until CloseBlob.
    virtual TQLMStream* OpenBlob(bool inserting, int32_t fieldNo, TQLMBlobOpenMode mode) = 0;
    // Closes every stream of the column, storing a written value.
    virtual void CloseBlob(int32_t fieldNo) = 0;
    virtual void CloseBlobs(bool writableOnly) = 0;
    // Reads or writes the whole value of the column of the record buffer as
    // opening a stream, reading or cutting and writing it, and closing the
    // column would, where the value is kept uncompressed and no stream is
    // open; false, having done nothing, where the stream is to be used.
    virtual bool ReadPlainBlob(int32_t /*fieldNo*/, std::string& /*bytes*/) { return false; }
    // The stored form of the column's value (compressed or not), where no
    // stream is open on it; false, having done nothing, otherwise.
    virtual bool ReadStoredBlob(int32_t /*fieldNo*/, TQLMStoredBlob& /*value*/) { return false; }
    virtual bool WritePlainBlob(int32_t /*fieldNo*/, const std::string& /*bytes*/) { return false; }

    // ---- autoincrement values, read brackets, table locks
    // A sort that the rows of this cursor's table take before they are
    // stored, on the keys of `index` (over the table's fields): see
    // TQLMSortedRows. None where the table takes no rows so: no result
    // table, or one that holds rows or indexes already, or one whose rows
    // go to a sort already.
    virtual std::unique_ptr<TQLMSortedRows> SortRows(const TQLMIndexDef& /*index*/,
                                                     const TQLMSortRequest& /*request*/,
                                                     const TQLMSortedRows::TKept& /*kept*/) {
        return nullptr;
    }
    // The table's plain appends (a result table's), where it has them.
    virtual TQLMPlainRowAppender* PlainRows() const noexcept { return nullptr; }

    virtual int64_t GetLastAutoinc(int32_t fieldNo) = 0;
    virtual void SetLastAutoinc(int32_t fieldNo, int64_t value) = 0;
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    // A refused lock raises with the caller's native error code.
    virtual void LockTableS(int32_t nativeError) = 0;
    virtual void UnlockTableS(int32_t nativeError) = 0;
    virtual void LockTableIRW(int32_t nativeError) = 0;
    virtual void UnlockTableIRW(int32_t nativeError) = 0;
    virtual void LockTableRW(int32_t nativeError) = 0;
    virtual void UnlockTableRW(int32_t nativeError) = 0;
    virtual bool TryLockTableS() = 0;
    virtual bool TryUnlockTableS() = 0;
    virtual bool TryLockTableIRW() = 0;
    virtual bool TryUnlockTableIRW() = 0;
    virtual bool TryLockTableRW() = 0;
    virtual bool TryUnlockTableRW() = 0;

    // ---- record-buffer functions
    // Stores the name and the object ID of the index of that name (-1 when none).
    void SetIndexName(const std::string& name);
    // False when the column is null. Otherwise true, and when `destination`
    // is given: a text column's characters with the terminating zero; a wide
    // text column's address in the record buffer (a const char16_t*); any
    // other column's full value. 10005 for a bad field number.
    bool GetFieldData(int32_t fieldNo, void* destination, const void* recordBuffer) const;
    // Writes the value given as GetFieldData hands it out (a wide text column
    // takes zero-terminated UTF-16), cut to the column's size, and clears the
    // null bit; a null `source` sets the null bit. 10006 for a bad field number.
    void SetFieldData(int32_t fieldNo, const void* source, void* recordBuffer) const;
    // Reads a column of the current record buffer into `value`; fieldNo counts
    // in the table field list when `tableList` is set (10317), else in the
    // visible list (10737). BLOB columns are read whole through OpenBlob and
    // CloseBlob and end with one zero byte (two for wide memos). `copy` is
    // handed to TQLMVariant::SetBuffer: without it the value borrows the
    // record buffer.
    void GetFieldValue(TQLMVariant& value, int32_t fieldNo, bool tableList, bool copy);
    // As GetFieldValue for a column of the table field list that is not a
    // BLOB, read from `recordBuffer`: 10317 for a bad field number.
    void ReadStoredValue(TQLMVariant& value, int32_t tableNo, const void* recordBuffer,
                         bool copy) const;
    // Writes `value`, converted to the column's type, into `recordBuffer` (the
    // current one when null). A null value sets the null bit; a BLOB value
    // raises 11589 (table list) or 11591 (visible list) and changes nothing.
    void SetFieldValue(const TQLMVariant& value, int32_t fieldNo, bool tableList,
                       void* recordBuffer = nullptr);
    // As SetFieldValue for a visible column of `recordBuffer` that is null
    // there; false, changing nothing, when the column holds a value (the
    // checks and their errors are GetFieldData's first).
    bool SetNullFieldValue(const TQLMVariant& value, int32_t fieldNo, void* recordBuffer);

    TQLMMemoryBlock AllocRecordBuffer() const { return TQLMMemoryBlock(RecordBufferSize); }
    TQLMMemoryBlock AllocKeyBuffer() const { return TQLMMemoryBlock(KeyBufferSize); }
    // For buffers handed out with Release(): frees and clears.
    static void FreeRecordBuffer(void*& buffer) { MemoryManager().FreeAndNillMem(buffer); }
    // Zeroes the key buffer, then marks every column null.
    void InitKeyBuffer(void* buffer);

    // Lays out the record from the table field list, whose offsets must be
    // computed (TQLMFieldDefs::CalcFieldOffsets), under a new LayoutID. An
    // overflow of the 32-bit sizes raises EQLMMathError.
    void CalcRecordLayout();
    // LayoutID while the cursor has a table field list, else 0.
    uint64_t CurrentLayoutID() const noexcept { return FieldDefs ? LayoutID : 0; }

    void SetToBegin() noexcept;
    void SetToEnd() noexcept;
    TQLMCursorPosition SavePositionRecord() const noexcept;
    void RestorePositionRecord(const TQLMCursorPosition& position) noexcept;

    bool IsIndexActive() const noexcept { return IndexObjectID != -1; }
    bool IsDistinct() const noexcept { return DistinctKeyFieldCount > 0; }
    bool IsFiltered() const noexcept {
        return FilterExpression != nullptr || RecordFilter != nullptr ||
               SecondFilterExpression != nullptr;
    }
    bool IsRangeSet() const noexcept { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    // Navigation must skip rows.
    bool IsRestricted() const noexcept { return IsFiltered() || IsRangeSet() || IsDistinct(); }

    int32_t GetVisibleFieldCount() const noexcept {
        return VisibleFieldDefs ? VisibleFieldDefs->GetCount() : 0;
    }

    // ---- members (the contract with the table objects)
    int32_t MemoryTableAllocBy = QLMMemoryTableAllocBy; // rows by which a memory table grows
    // While set, LoadFieldDefs keeps the visible field list and CloseTable
    // does not free it (a dataset reopening a projected cursor).
    bool KeepVisibleFields = false;
    std::string TableName;
    std::string IndexName;
    int32_t IndexObjectID = -1; // -1: no index, physical order
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    TQLMBaseSession* Session = nullptr; // not owned
    bool Opened = false;
    void* RecordBuffer = nullptr;                       // the caller's; set before each call
    void* DistinctBuffer = nullptr;                     // scratch record of a distinct read
    void* OldRecordBuffer = nullptr;                    // the record before an edit
    std::unique_ptr<TQLMConstraintDefs> ConstraintDefs; // copy of the table's
    std::unique_ptr<TQLMFieldDefs> FieldDefs;           // copy of the table's, laid out
    std::unique_ptr<TQLMFieldDefs> VisibleFieldDefs;    // shown columns
    std::unique_ptr<TQLMIndexDefs> IndexDefs;           // copy of the table's
    std::vector<std::unique_ptr<TQLMStream>> OpenBlobStreams;
    // Cached IDs of the rows that pass range and filters. Shared ownership
    // only because the class lives in the storage layer.
    std::shared_ptr<TQLMRecordBitmap> RecordBitmap;
    // While set, detaching the last cursor of a temporary table keeps it.
    bool KeepTemporaryTable = false;
    // While set, a search collecting record IDs keeps them in the order found.
    bool KeepScanOrder = false;
    // While set, the rows' owner changes rows it listed beforehand: an update
    // leaves the cached IDs alone, and the owner drops them afterwards.
    bool ChangingListedRows = false;
    // While set, the caller puts the cursor where it belongs after a delete
    // (a dataset does, having read the following row beforehand): the table
    // need not look for the deleted record's neighbour.
    bool PlacedByCallerAfterDelete = false;
    int32_t LastErrorCode = 0; // of the last edit operation
    std::string LastErrorMessage;
    // The error behind LastErrorCode when the storage beneath failed the
    // write (an I/O error, a full disk, a file refused after a failed
    // commit): the next row's write would meet it too, so work over many
    // rows stops at it. Empty otherwise.
    std::exception_ptr LastStorageFailure;
    // Closing the last cursor of an in-memory table deletes the table.
    bool DesignTime = false;

    int32_t RecordBufferSize = 0; // with the dataset's calculated area
    int32_t RecordSize = 0;       // without it
    int32_t KeyBufferSize = 0;    // DataSize + 6
    int32_t DataSize = 0;         // end of the last column's value
    int32_t SeekKeyFieldCount = 0;
    int32_t FirstFieldOffset = 0; // the null bitmap's size
    int32_t CalcFieldsOffset = 0;
    int32_t RecordIDOffset = 0;
    // Given anew by each CalcRecordLayout, and never given twice in the
    // process: code that keeps what it found of a cursor's layout compares
    // this, not the addresses of the cursor or its field list, which a
    // cursor opened later may be given again. 0 before the first layout.
    uint64_t LayoutID = 0;

    // Conditions of the SQL layer (its TQLMExpression implements the seam).
    std::unique_ptr<TQLMScanExpression> FilterExpression;
    std::unique_ptr<TQLMScanExpression> SecondFilterExpression;
    void* SeekKeyBuffer = nullptr;

    void* RangeStartKey = nullptr; // not owned
    void* RangeEndKey = nullptr;   // not owned
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    int32_t RangeStartKeyFieldCount = 0;
    int32_t RangeEndKeyFieldCount = 0;

    int32_t DistinctKeyFieldCount = 0; // 0: not distinct
    bool RepairMode = false;

    TQLMRecordID CurrentRecordID;
    bool BeforeFirst = false;
    bool AfterLast = false;
    // While set (by the sort itself, for its life), a row the cursor inserts
    // goes to this sort of its table's rows instead of into the table. Not
    // owned.
    TQLMSortedRows* InsertsSortedBy = nullptr;

    TQLMRecordFilterCallback RecordFilter;
    // While set (one flag per table column), text columns stored out of row
    // whose flag is set are not loaded by moves and read as null: a reader
    // that reads only some columns, and reads the rows it moves to only
    // through them, sets it for the length of its walk. A row written back
    // while it is set keeps the stored value of such a column the buffer
    // holds null, so a writer flags only columns it neither reads nor
    // assigns. Not owned.
    const std::vector<uint8_t>* UnreadColumns = nullptr;
    // While set, each move in repair mode lists here, anew, the values of the
    // row it read that could not be read and read as null, so that a repair
    // can tell them from stored nulls. Not owned.
    std::vector<TQLMUnreadableValue>* UnreadableValues = nullptr;
    // Where the moves put the BLOB values that the reader reads row after
    // row, read with each row (the storage layer's class); set by a cursor
    // kind that serves its reads from there. Not owned.
    TQLMRowBlobs* RowBlobs = nullptr;
    TQLMDataSet* OwnerDataSet = nullptr;

private:
    struct TColumn;
    TColumn VisibleColumn(int32_t fieldNo, int32_t nativeError) const;
    TColumn Column(int32_t fieldNo, bool tableList, int32_t tableCode, int32_t visibleCode) const;
    void ReadBlobValue(TQLMVariant& value, const TColumn& column);
    void WriteColumnValue(const TQLMVariant& value, const TColumn& column, int32_t fieldNo,
                          bool tableList, void* buffer);
};
