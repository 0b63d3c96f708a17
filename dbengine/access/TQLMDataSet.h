#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMRecordID.h"
#include "platform/data/TDataSet.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TQLMStoredBlob;
class TQLMQuery;
class TQLMQueryParams;
class TQLMScanExpression;
class TQLMStream;
class TQLMVariant;

// Use flags of a dataset. The first flag set binds the dataset to its
// database (through its session); releasing the last one gives it back.
enum TQLMDBFlag : int {
    dbfOpened = 0,
    dbfPrepared = 1,
    dbfExecute = 2,
    dbfTable = 3,
    dbfFieldList = 4,
    dbfIndex = 5,
    dbfProvider = 10,
};

// Bookmark flags, the byte after the record ID of a record buffer.
enum TQLMBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// Applies one change of a data provider's delta dataset.
using TQLMUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// The engine's dataset: the common base of the table and query components.
// It drives one cursor (TQLMCursor) as a driver of the dataset core. The row
// the core holds keeps the cursor's record buffer in Native (the columns,
// then the 6-byte record ID and the bookmark flag); the core's values are
// converted from and to it. BLOB values are read through the cursor's BLOB
// streams when a field asks for them and written through them when the row
// is posted; the core's CreateBlobStream gives stream access meanwhile. The
// bookmark is the record ID followed by the flag (7 bytes), of which only the
// record ID counts.
//
// The cursor comes from CreateHandle, made by the descendants. Refused writes
// that the cursor reports as edit codes become database errors
// "<Name>: <message>"; a missing cursor or buffer raises EQLMException
// "Nil pointer occured" with the operation's code.
//
// Filters: Filter is handed to the cursor (the engine's filter expression
// language), OnFilterRecord is called from the cursor for each candidate row
// in the dsFilter state; a handler's exception goes to the application's
// exception handler and the row's fate is the Accept value as it stood.
//
// Record events of the database component fire around each insert, update
// and delete; a Before event that sets Abort stops the write with
// "Insert/Update/Delete record is blocked by database event" before the
// cursor is touched.
class TQLMDataSet : public TDataSet {
public:
    explicit TQLMDataSet(TComponent* owner);
    ~TQLMDataSet() override;

    // ---- properties
    // The engine version, "4.04 ".
    static std::string CurrentVersion();
    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    const std::string& SessionName() const noexcept { return sessionName_; }
    void SetSessionName(const std::string& name);
    // The database "MEMORY".
    bool InMemory() const noexcept { return inMemory_; }
    void SetInMemory(bool inMemory);
    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly);
    bool StoreDefs() const noexcept { return storeDefs_; }
    void SetStoreDefs(bool storeDefs) noexcept { storeDefs_ = storeDefs; }
    TQLMUpdateRecordEvent OnUpdateRecord;
    // The dataset named as sender of the record events (the SQL layer puts
    // its query there); the dataset itself by default.
    TQLMDataSet* EventSender = nullptr;

    TQLMBaseDatabase* Database() const noexcept { return database_; }
    TQLMCursor* Handle() const noexcept { return cursor_; }
    // Whether `error` stands for a commit that was made but whose durability
    // the medium did not confirm (engine error 11641): the error itself, the
    // storage failure nested in it (WriteError), or, for an error of work on
    // `dataSet`, the storage failure that failed the post of its row. The
    // work's changes are in.
    static bool CommitNotConfirmed(const std::exception& error,
                                   const TQLMDataSet* dataSet = nullptr);

    // ---- use flags
    // Closes the dataset.
    virtual void Disconnect();
    // Flags above 15 are ignored. Setting the first flag raises 11245 when
    // the database cannot be opened.
    virtual void SetDBFlag(int flag, bool value);
    bool DBFlag(int flag) const noexcept;
    // Whether a flag other than `flag` is set.
    bool OtherDBFlags(int flag) const noexcept {
        return (dbFlags_ & ~(flag >= 0 && flag < 16 ? 1u << flag : 0u)) != 0;
    }
    // The database component goes before the dataset: forget it.
    void DatabaseGone(TQLMBaseDatabase* database) noexcept;

    // ---- engine definitions of the open table
    // The shown columns as the cursor has them; copied when first asked for
    // while open (most datasets a statement opens never ask), and empty
    // after a close that came first.
    TQLMFieldDefs& EngineFieldDefs();
    TQLMIndexDefs& EngineIndexDefs() noexcept { return engineIndexDefs_; }
    // The table's constraints, copied as the shown columns are.
    TQLMConstraintDefs& EngineConstraintDefs();

    // ---- current index and key buffers (for the table component)
    // Resets the range and switches the cursor to the index ("" = none).
    void SwitchToIndex(const std::string& indexName);
    bool GetIsIndexField(const TField& field) const;
    // For each column of the current index: 1 + its position in the
    // cursor's table field list.
    const std::vector<uint16_t>& IndexFieldNumbers() const noexcept { return indexFieldNumbers_; }
    // The sum of the full value sizes of the current index's columns.
    int32_t KeySize() const noexcept { return keySize_; }
    // Six key buffers while open: search key, range start and end being
    // edited, range start and end in force, saved key.
    static constexpr int KeyBufferCount = 6;
    void* KeyBuffer(int index) const;
    void* InitKeyBuffer(void* buffer);
    // Cancels the cursor's range; true when one was in force.
    bool ResetCurrentRange();

    // ---- values as engine variants (SQL layer, record events)
    using TDataSet::GetFieldValue;
    using TDataSet::SetFieldValue;
    // A column of the buffer the fields work on: fieldNo counts in the
    // table field list with `tableList`, else among the visible columns.
    void GetFieldValue(TQLMVariant& value, int32_t fieldNo, bool tableList, bool copy);
    void SetFieldValue(const TQLMVariant& value, int32_t fieldNo, bool tableList);
    // The value assigned to the visible column `fieldIndex` of the row being
    // inserted, written straight into the row's bytes as the assignment and
    // the post's conversion would write it. False, with nothing changed,
    // where that does not give the same (a null value, a column that holds
    // a default, a pair of types without a direct conversion, a value the
    // column refuses, someone who could see the difference); the caller
    // then assigns the field the plain way, which raises where it raises.
    bool WriteInsertedValue(const TQLMVariant& value, int fieldIndex);
    // The bytes of the browsed row, laid out as the cursor's record buffer,
    // from which GetFieldValue reads a stored column that is not a BLOB;
    // nullptr without a row or while the values may differ from the bytes
    // (an edit, a key, a filter's look at a row). Valid until the next move.
    const uint8_t* BrowsedRowBytes();
    // The value of the browsed row's BLOB or MEMO column `fieldNo` (table
    // field list), read whole as its field would load it; false, with
    // nothing read, where the column is no plain value of those types
    // (another BLOB type, a compressed one, a stream open on it) or there is
    // no browsed row.
    bool ReadBrowsedBlob(int32_t fieldNo, std::string& bytes);
    // The same for a row's bytes as this dataset's cursor read them (the
    // browsed row's or another's of the cursor's current layout).
    bool ReadRowBlob(int32_t fieldNo, const uint8_t* row, std::string& bytes);
    // The stored form of such a row's BLOB or MEMO column (compressed or
    // not, TQLMStoredBlob); false, with nothing read, where a stream is open
    // on it or its table keeps no such form.
    bool ReadRowStoredBlob(int32_t fieldNo, const uint8_t* row, TQLMStoredBlob& value);
    // The plain value that ReadRowBlob would give as the row's load read it
    // (the storage layer's TQLMRowBlobs), not copied: valid until the
    // cursor's next load. None where ReadRowBlob would read it otherwise.
    std::optional<std::string_view> RowBlobReadWithRow(int32_t fieldNo, const uint8_t* row);
    bool IsWideMemoField(const TField& field) const;

    // ---- for the SQL layer
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression);
    // Shows only the named columns, under the display names when given, and
    // reopens the dataset on the same cursor.
    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& displayNames);
    bool Projected() const noexcept { return projected_; }
    void GetCurrentRecordID(TQLMRecordID& recordID);
    int64_t DeleteAllRecords();
    int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                             const std::vector<const TQLMVariant*>& values);
    void BeginRead();
    void EndRead();

    // ---- changing rows without moving the dataset (TQLMDataSetInPlace.cpp)
    // For an UPDATE that fires no record events: the rows are read, changed
    // and written in a buffer of the caller's, each step as Edit, the field
    // assignments and Post would take it, with the same checks and errors.
    // The record IDs of the rows in the dataset's order.
    std::vector<TQLMRecordID> RowIDsInOrder();
    // The stored row into `native` (sized and laid out as the cursor's record
    // buffer); "Cannot retreive record" when it is gone.
    void ReadRowInPlace(const TQLMRecordID& id, std::string& native);
    // The cursor's edit of the row in `native` begun (its record lock taken),
    // or the edit's error raised as the dataset's.
    void BeginCursorEdit(TQLMCursor& cursor, char* native);
    // Takes the row's record lock as Edit does; `old` becomes the row as it
    // was read.
    void BeginEditInPlace(std::string& native, std::string& old);
    // A value as a field assignment takes it.
    TVariant FieldValueOf(const TQLMVariant& value) const;
    // The row with the values of the visible columns `fields` (each once)
    // written as Post writes them: the required check, then each value that
    // differs from the stored one, in column order; `old` holds the row as
    // it was read; `scratch` carries each value to the row and serves the
    // next row too.
    void PostInPlace(std::string& native, std::string& old,
                     const std::vector<std::pair<int, TVariant>>& values, TQLMVariant& scratch);
    // Gives up the record lock after a failure between edit and post; with
    // `inserted`, the new row (see StartRowInPlace).
    void CancelInPlace(std::string& native, bool inserted = false) noexcept;

    // ---- rows added without moving the dataset (TQLMDataSetInPlace.cpp)
    // For an INSERT ... SELECT that nobody watches: each row is started,
    // filled and posted in a buffer of the caller's, each step as Append,
    // the field assignments and Post would take it, with the same checks
    // and errors, and the same record events. Whether rows may be added so:
    // nobody could see the difference (see AddsRowsUnseen), every field
    // shows its column, and no BLOB field must have a value.
    virtual bool AppendsInPlace() const;
    // `native` (the cursor's record buffer's size) becomes a new row as
    // Append starts it: every column null, then the defaults and the next
    // autoincrement values, no record ID.
    void StartRowInPlace(std::string& native);
    // The fields Post looks at in a new row, found once for many rows: the
    // ones that must have a value (but BLOB and autoincrement fields) and
    // the BLOB fields, each in field order.
    struct TNewRowFields {
        std::vector<int> Required;
        std::vector<int> Blobs;
    };
    TNewRowFields NewRowFields() const;
    // Posts the new row as Post would: the required check, the record
    // event before, the BLOB fields' values (`blobs[i]` the value of visible
    // field i, empty for null; fields past its end null), then the cursor's
    // post, its refusal raised as the dataset's, and the record event after.
    // `fields` are this dataset's.
    void PostNewInPlace(std::string& native, const TNewRowFields& fields,
                        const std::vector<std::string>& blobs);

    // ---- record events of the database component
    bool HasBeforeInsertRecordHandler() const;
    bool HasAfterInsertRecordHandler() const;
    bool HasBeforeUpdateRecordHandler() const;
    bool HasAfterUpdateRecordHandler() const;
    bool HasBeforeDeleteRecordHandler() const;
    bool HasAfterDeleteRecordHandler() const;
    bool HasBeforeExecuteSQLHandler() const;
    bool HasAfterExecuteSQLHandler() const;

    // ---- progress of long table operations (record copy)
    // Hands the progress to the component's progress event; the base has
    // none and leaves `abort` alone.
    virtual void DoProgress(double /*percentDone*/, TQLMTableOperation /*operation*/,
                            bool& /*abort*/) {}

    // ---- removal notices
    // Components that refer to the dataset (a batch move's source) learn
    // that it goes: `notice` runs when the dataset is destroyed, unless the
    // notice under `key` was removed before.
    void AddRemovalNotice(const void* key, std::function<void(TQLMDataSet*)> notice);
    void RemoveRemovalNotice(const void* key) noexcept;

    // ---- data provider support
    bool PSIsSQLSupported() const noexcept { return true; }
    bool PSIsSQLBased() const noexcept { return true; }
    std::string PSGetQuoteChar() const { return " @ "; }
    // False without OnUpdateRecord; else whether the handler applied it.
    bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);
    bool PSInTransaction();
    void PSStartTransaction();
    void PSEndTransaction(bool commit);
    // Runs the statements of a data provider (names quoted with PSGetQuoteChar,
    // "?" for the parameters in order) through a temporary query on this
    // dataset's database; the rows they affected.
    int32_t PSExecuteStatement(const std::string& sql, const TQLMQueryParams& params);
    // The statements rewritten in the engine's dialect: every token followed
    // by a blank, a name between two "@" as "[name]", quoted text in double
    // quotes, each statement ended with ";" and CR LF.
    std::string ConvertProviderQuotes(const std::string& sql) const;
    // The same rewriting of the query's text, where the n-th "?" (from 0)
    // becomes ":Pn" and the query's n-th parameter is renamed "Pn".
    void RenameQueryParams(TQLMQuery& query) const;

    // The rows' database file held shared for the work (see
    // TQLMFileReadHold), unless the work writes into that same file.
    std::shared_ptr<void> HoldRowsFor(const TDataSet& writer) override;

protected:
    // The cursor for an opening, opened on its table: a new one handed to
    // AdoptCursor, or the reused cursor. The base makes none.
    virtual TQLMCursor* CreateHandle() { return nullptr; }
    // The handle CreateHandle gave has its field definitions loaded from
    // its table already: opening need not copy them again.
    virtual bool HandleFieldDefsLoaded() const { return false; }
    // Frees the cursor unless it is the reused one.
    virtual void DestroyHandle();
    // Applies a master-detail range on opening; the base has none.
    virtual void CheckMasterRange() {}
    TQLMCursor* AdoptCursor(std::unique_ptr<TQLMCursor> cursor);
    // A cursor that survives closing (a query's result, a projected cursor
    // while the dataset reopens); not owned by the dataset.
    TQLMCursor* ReusedCursor() const noexcept { return reusedCursor_; }
    void SetReusedCursor(TQLMCursor* cursor) noexcept { reusedCursor_ = cursor; }

    // The cursor seeks its seek key (a TQLMScanSearchCondition kind) and
    // reads the record found in the same read; the row waits for the
    // GetRecord(gmCurrent) that follows a seek, which takes it without
    // reading again. Whether a key matched.
    bool SeekCursorKey(int32_t kind);

    TQLMBaseDatabase* OpenDatabase();
    void CloseDatabase(TQLMBaseDatabase* database);
    // Fills IndexDefs and the engine index definitions from the cursor's
    // index definitions.
    void LoadIndexDefs(TQLMCursor& cursor);
    // IndexDefs alone: what an open needs.
    void LoadShownIndexDefs(TQLMCursor& cursor);
    // A core value converted to the engine value of a visible column.
    void ToEngineValue(const TVariant& value, int fieldIndex, TQLMVariant& result) const;
    void AttachDatabaseToSession();
    // Hands the exception being handled to the application's handler.
    void InternalHandleException();

    // ---- driver of the dataset core
    void InternalOpen() override;
    void InternalClose() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    bool InternalBookmarkValid(const TBookmark& bookmark) override;
    int InternalGetRecordCount() override;
    int InternalGetRecNo() override;
    void InternalSetRecNo(int recNo) override;
    void InternalInitRecord(TRecordBuffer& buffer) override;
    void InternalEdit() override;
    void InternalPost(TRecordBuffer& buffer, bool inserting) override;
    void InternalDelete() override;
    void InternalCancel() override;
    void InternalRefresh() override;
    std::string InternalReadBlob(const TRecordBuffer& buffer, int fieldIndex) override;
    TVariant InternalReadValue(const TRecordBuffer& buffer, int fieldIndex) override;
    bool InternalValueIsNull(const TRecordBuffer& buffer, int fieldIndex) override;
    bool InternalCanModify() const override { return !readOnly_; }
    [[noreturn]] void KeyFieldRefused(const TField& field) const override;
    [[noreturn]] void NotEditingRefused() const override;
    void InternalSwitchIndex(const TIndexDef* index) override;
    void InternalFilterChanged() override;
    bool InternalFindRecord(bool restart, bool forward, TRecordBuffer& found) override;
    bool InternalLocate(const std::vector<int>& fields, const std::vector<TVariant>& values,
                        TLocateOptions options, TRecordBuffer& found) override;

private:
    // Inline: every row read asks it several times.
    TQLMCursor& CheckCursor(int32_t nativeError) const {
        if (cursor_ == nullptr)
            NoCursor(nativeError);
        return *cursor_;
    }
    [[noreturn]] static void NoCursor(int32_t nativeError);
    void OpenCursor();
    void CloseCursor();
    void InternalInitFieldDefs();
    void UpdateIndexFields();
    void AllocKeyBuffers();
    void ParkCursor() noexcept;
    // Parks the cursor when the scope ends, also on an exception.
    struct TCursorParking {
        TQLMDataSet& dataSet;
        ~TCursorParking() { dataSet.ParkCursor(); }
    };
    void FreeKeyBuffers() noexcept;

    // ---- rows (TQLMDataSetRecords.cpp)
    TGetResult ReadCursorRecord(TRecordBuffer& buffer, TQLMGetRecordMode mode, bool check);
    void TakeCursorRow(TRecordBuffer& buffer);
    TQLMRecordID BufferRecordID(const TRecordBuffer& buffer) const;
    void SetBufferRecordID(TRecordBuffer& buffer, const TQLMRecordID& id, uint8_t flag) const;
    void PlaceCursorOn(const TQLMRecordID& id);
    void PostError(int32_t code, bool inserting);
    // Raises the dataset's error for a write of a row that the cursor
    // refused; where the storage failed it, that failure travels nested in
    // it (std::nested_exception), for callers that tell it by value.
    [[noreturn]] void WriteError(const std::string& message);
    void RememberPostedRow(const TRecordBuffer& buffer);

    // ---- field values (TQLMDataSetFields.cpp)
    const TQLMFieldDef& VisibleDef(int fieldIndex) const;
    // `read` (bool(TQLMCursor&, int32_t column)) of the cursor's column of
    // BLOB or MEMO field `fieldNo` in the bytes of `row`; false where the
    // field is of another type.
    template <typename TRead>
    bool ReadRowBlobWith(int32_t fieldNo, const uint8_t* row, const TRead& read);
    // The value of BLOB or MEMO field `fieldNo` in the bytes of `row` as the
    // row's load read it (the storage layer's TQLMRowBlobs), where the read
    // of ReadRowBlobWith would read that value: into `plain` where that is
    // given (a value stored uncompressed), else into `stored`. False,
    // having done nothing, otherwise.
    bool ReadRowBlobReadWithRow(int32_t fieldNo, const uint8_t* row, std::string* plain,
                                TQLMStoredBlob* stored);
    bool IsBlobField(int fieldIndex) const;
    void RememberBlobColumns(const TQLMFieldDefs& visible);
    const std::vector<uint8_t>* KnownBlobColumns() const;
    TVariant ReadNativeField(const std::string& native, int fieldIndex) const;
    bool NativeFieldIsNull(const std::string& native, int fieldIndex) const;
    // Whether the row's bytes hold `wanted` in the column already.
    bool StoresValue(const std::string& native, int fieldIndex, const TVariant& wanted) const;
    // Writes `value` into the column through `scratch`, whose block serves
    // the next value too.
    void WriteNativeField(std::string& native, int fieldIndex, const TVariant& value,
                          TQLMVariant& scratch);
    // The engine value (not null) converted for the column as FromEngineValue
    // and ToEngineValue convert it one after the other; false for the pairs
    // of types it does not know.
    static bool ConvertForColumn(const TQLMVariant& value, const TQLMFieldDef& def,
                                 TQLMVariant& result);
    static void StoreEngineInteger(int64_t number, int dataType, TQLMVariant& result);
    void FillValues(TRecordBuffer& buffer) const;
    void LoadValues(TRecordBuffer& buffer) const;
    void StoreValues(TRecordBuffer& buffer);
    void WriteBlobs(TRecordBuffer& buffer, bool inserting);
    // The whole value of the BLOB field `fieldIndex` of the row `native`.
    void WriteBlob(char* native, int fieldIndex, const std::string& bytes, bool inserting);
    template <class Read>
    void OnBufferRow(const TRecordBuffer& buffer, Read&& read);
    std::string ReadBlob(const TRecordBuffer& buffer, int fieldIndex);
    TVariant FromEngineValue(const TQLMVariant& value) const;
    TRecordBuffer& FieldBuffer();
    int VisibleIndexOf(int32_t fieldNo, bool tableList) const;
    // Whether the cursor shows table field `fieldNo`: VisibleIndexOf's
    // answer, from the map of the fields' set-up while it holds without a
    // call (a walk asks for every row's BLOB).
    bool ShowsTableField(int32_t fieldNo) const {
        const TQLMFieldDefs* visible = cursor_->VisibleFieldDefs.get();
        const TQLMFieldDefs* table = cursor_->FieldDefs.get();
        if (visible != nullptr && visible == visibleOfTableFor_ && table != nullptr &&
            fieldNo >= 0 && static_cast<size_t>(fieldNo) < visibleOfTable_.size() &&
            visibleCountAtOpen_ == visible->GetCount() &&
            static_cast<int32_t>(visibleOfTable_.size()) == table->GetCount())
            return visibleOfTable_[static_cast<size_t>(fieldNo)] >= 0;
        return VisibleIndexOf(fieldNo, true) >= 0;
    }

    // ---- filters (TQLMDataSetFilters.cpp)
    void ApplyCursorFilter();
    void ClearCursorFilter();
    bool FilterRecordCallback(const void* recordBuffer);

    // ---- record events (TQLMDataSetEvents.cpp)
    void AllocEventValues();
    void EnsureEventValues();
    void FreeEventValues() noexcept;
    void ReadEventValues(TQLMArrayOfTQLMVariant& values, TRecordBuffer& buffer);
    void ReadNewRowEventValues(std::string& native, const std::vector<std::string>& blobs);
    static void ClearEventValues(TQLMArrayOfTQLMVariant& values) noexcept;
    std::string EventTableName() const;
    bool HasUpdateHandlers() const;

    TQLMCursor* cursor_ = nullptr;
    std::unique_ptr<TQLMCursor> ownCursor_;
    TQLMCursor* reusedCursor_ = nullptr;
    std::string sessionName_;
    std::string databaseName_;
    bool inMemory_ = false;
    bool readOnly_ = false;
    bool storeDefs_ = false;
    uint16_t dbFlags_ = 0;
    TQLMBaseDatabase* database_ = nullptr;

    std::vector<uint16_t> indexFieldNumbers_;
    int32_t keySize_ = 0;
    // Made on first use (KeyBuffer) while the dataset is open.
    mutable TQLMMemoryBlock keyBuffers_[KeyBufferCount];
    bool keyBuffersOpen_ = false;

    std::string oldRecord_; // the row as it was when the edit began
    bool editing_ = false;  // the cursor has begun an edit or insert
    std::string postedRow_; // the cursor's record just posted or sought
    // The row buffer the cursor works in between the dataset's calls: the
    // core's row buffers come and go, so the cursor is handed one only for
    // the length of a call and parked here afterwards.
    std::string cursorRow_;
    // The copy of a buffer's row that a BLOB read stands on, kept for the
    // next read (see OnBufferRow).
    std::string blobRow_;
    bool posted_ = false;
    bool projected_ = false;

    TQLMFieldDefs engineFieldDefs_;
    bool engineFieldDefsPending_ = false;
    bool engineConstraintDefsPending_ = false;
    // For each table column its first visible position (-1 hidden), as the
    // cursor's visible list held when the fields were set up; wide results
    // find their columns in constant time.
    std::vector<int32_t> visibleOfTable_;
    const TQLMFieldDefs* visibleOfTableFor_ = nullptr;
    int32_t visibleCountAtOpen_ = 0;
    // For each visible position whether it holds a BLOB, set up with
    // visibleOfTable_ and trusted while that is: every row read asks.
    std::vector<uint8_t> blobColumns_;
    bool anyBlobColumn_ = false;
    TQLMIndexDefs engineIndexDefs_;
    TQLMConstraintDefs constraintDefs_;

    std::vector<std::pair<const void*, std::function<void(TQLMDataSet*)>>> removalNotices_;

    int32_t eventValueCount_ = 0; // of each list, once made
    TQLMArrayOfTQLMVariant oldValues_;
    TQLMArrayOfTQLMVariant newValues_;
    // Per visible column, the value WriteInsertedValue converted for it last,
    // whose block serves the column's next value.
    std::vector<std::unique_ptr<TQLMVariant>> insertedValues_;
};
