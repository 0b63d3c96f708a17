#pragma once

#include "platform/data/DataTypes.h"
#include "platform/data/TField.h"
#include "platform/data/TFieldDefs.h"
#include "platform/data/TIndexDefs.h"
#include "platform/data/TRecordBuffer.h"
#include "platform/data/TVariant.h"
#include "platform/rtl/TComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBlobStream;
class TDataSource;
enum TDataEvent : int;

// The dataset core: states, navigation, editing, fields, bookmarks, key search,
// ranges and events, with the framework's semantics. Storage is a driver's
// business: a driver derives from TDataSet and implements the protected
// Internal* operations over its own cursor (the Paradox table, the engine's
// datasets, the in-memory table).
//
// The driver's cursor stands before the first row, on a row, or after the last
// row of the current order (index) and range. The core keeps one current row
// (a copy, with its bookmark) and puts the cursor back on it before moving.
//
// Errors are EDatabaseError, "<Name>: <message>" when the dataset has a name.
// Field objects live as long as the dataset: reopening a table of the same
// structure keeps them, so pointers taken from FieldByName stay valid.
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    // --- state
    void Open();
    // Opens without reading a row, for an owner that moves to the rows it
    // wants before it reads any: the first row is not read for nothing.
    // Until then the dataset shows no current row (Eof and IsEmpty).
    void OpenWithoutRow();
    void Close();
    bool Active() const noexcept { return state_ != dsInactive; }
    void SetActive(bool active);
    TDataSetState State() const noexcept { return state_; }
    bool Modified() const noexcept { return modified_; }
    bool CanModify() const;

    // --- structure
    // While inactive the definitions are what CreateTable will make; while open,
    // what the open table has.
    TFieldDefs& FieldDefs() noexcept { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const noexcept { return fieldDefs_; }
    TIndexDefs& IndexDefs() noexcept { return indexDefs_; }
    const TIndexDefs& IndexDefs() const noexcept { return indexDefs_; }
    int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const;
    TField& FieldByName(const std::string& name) const;
    TField* FindField(const std::string& name) const;
    std::vector<std::string> GetFieldNames() const;

    // --- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // the rows actually moved, negative backwards
    bool Eof() const noexcept { return eof_; }
    bool Bof() const noexcept { return bof_; }
    bool IsEmpty() const noexcept { return !hasCurrent_; }
    int RecordCount();
    int RecNo();              // 1-based; -1 while inserting or when empty
    void SetRecNo(int recNo); // 1-based
    void Refresh();

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark);
    int CompareBookmarks(const TBookmark& a, const TBookmark& b);

    // --- editing
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts a modified edit, cancels an unmodified one
    void AppendRecord(const std::vector<TVariant>& values);
    void InsertRecord(const std::vector<TVariant>& values);
    std::unique_ptr<TBlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

    // --- search
    // Finds the first row (in the current order) whose fields equal the values;
    // the visible row moves only when one is found.
    bool Locate(const std::string& keyFields, const std::vector<TVariant>& values,
                TLocateOptions options = 0);
    // The result fields' values (one value, or a list for several) of the
    // first matching row, without moving; null when none matches.
    std::vector<TVariant> Lookup(const std::string& keyFields, const std::vector<TVariant>& values,
                                 const std::string& resultFields);

    // --- filters
    // While Filtered is set the dataset shows only the rows that pass Filter
    // (an expression in the driver's language, read with FilterOptions) and
    // OnFilterRecord. Drivers without filters refuse to filter. Changing a
    // setting that is in force on an open dataset moves to the first row.
    const std::string& Filter() const noexcept { return filterText_; }
    void SetFilter(const std::string& text);
    TFilterOptions FilterOptions() const noexcept { return filterOptions_; }
    void SetFilterOptions(TFilterOptions options);
    bool Filtered() const noexcept { return filtered_; }
    void SetFiltered(bool filtered);
    const TFilterRecordEvent& OnFilterRecord() const noexcept { return onFilterRecord_; }
    void SetOnFilterRecord(TFilterRecordEvent handler);
    // The first, last, next or prior row that passes the filter, also while
    // the dataset is not filtered. False, and the visible row stays, when
    // there is none.
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const noexcept { return found_; }

    // --- indexes, keys and ranges (on the current index)
    const std::string& IndexName() const noexcept { return indexName_; }
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const noexcept { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    int IndexFieldCount() const noexcept { return static_cast<int>(indexFields_.size()); }
    TField& IndexFields(int index) const;
    const TIndexDef* CurrentIndex() const noexcept { return currentIndex_; }

    // Key fields used by GotoKey/GotoNearest; 0 = every field of the index.
    int KeyFieldCount() const noexcept { return keyFieldCount_; }
    void SetKeyFieldCount(int count);
    void SetKey();  // set-key state with an empty key
    void EditKey(); // set-key state keeping the last key
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<TVariant>& values);
    void FindNearest(const std::vector<TVariant>& values);

    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    void CancelRange();
    // Partial keys allowed: fewer values than index fields bound only those fields.
    void SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues);

    // --- controls and data sources
    // While controls are disabled the data sources hear only that the
    // dataset opens or closes and is about to leave an edit; the last
    // EnableControls tells them once that the rows changed when anything
    // else happened meanwhile.
    void DisableControls() noexcept { ++disableCount_; }
    void EnableControls();
    bool ControlsDisabled() const noexcept { return disableCount_ > 0; }
    // The source of the master this dataset follows; none in the base.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // The master's fields and this dataset's fields that the link pairs;
    // both empty in the base.
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields,
                                     std::vector<TField*>& detailFields);

    // --- long reads
    // A hold over the stored rows of this dataset for one piece of work
    // that reads many of them (a batch move out of it into `writer`), so
    // that the store is not asked afresh for every row; released when the
    // last copy of the handle goes. None in the base.
    virtual std::shared_ptr<void> HoldRowsFor(const TDataSet& writer);

    // --- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord;

    // --- field plumbing (used by TField and TBlobStream)
    TVariant GetFieldValue(int index);
    // GetFieldValue without the copy: the value stays the buffer's and is
    // good until the dataset next moves, edits or reads.
    const TVariant& FieldValueRef(int index);
    void SetFieldValue(int index, const TVariant& value);

protected:
    // Driver operations. Open fills FieldDefs() and IndexDefs() with what the
    // storage has.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalFirst() = 0; // cursor before the first row
    virtual void InternalLast() = 0;  // cursor after the last row
    // gmNext/gmPrior move the cursor and read; gmCurrent reads where it stands.
    // The buffer gets values, bookmark and the driver's native image.
    virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) = 0;
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0; // raises when gone
    virtual bool InternalBookmarkValid(const TBookmark& bookmark) = 0;
    virtual int InternalGetRecordCount() = 0;
    virtual int InternalGetRecNo() = 0; // of the cursor's row, 1-based
    virtual void InternalSetRecNo(int recNo) = 0;
    virtual void InternalInitRecord(TRecordBuffer& buffer);
    virtual void InternalEdit() {}
    // Writes the row; afterwards the cursor stands on it. Blob values still
    // deferred in the buffer are unchanged.
    virtual void InternalPost(TRecordBuffer& buffer, bool inserting) = 0;
    // Deletes the cursor's row; afterwards the cursor stands on the row that
    // followed it (or after the last).
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    virtual std::string InternalReadBlob(const TRecordBuffer& buffer, int fieldIndex);
    // A value the driver left deferred (TRecordBuffer::kDeferredValue).
    virtual TVariant InternalReadValue(const TRecordBuffer& buffer, int fieldIndex);
    // Whether that value is null; a driver may tell without making it.
    virtual bool InternalValueIsNull(const TRecordBuffer& buffer, int fieldIndex) {
        return InternalReadValue(buffer, fieldIndex).IsNull();
    }
    virtual bool InternalCanModify() const { return true; }
    // nullptr: the natural order.
    virtual void InternalSwitchIndex(const TIndexDef* index);
    // The key holds values for the first key.size() fields of the current index.
    // Exact: the cursor goes to the first row with that key prefix (true), else
    // stays. Nearest: to the first row whose prefix is >= the key (after the last
    // when none); the result tells whether the prefix is equal.
    virtual bool InternalGotoKey(const std::vector<TVariant>& key, bool nearest);
    // Limits the rows to low <= prefix <= high; a null pointer leaves that end open.
    virtual void InternalSetRange(const std::vector<TVariant>* low,
                                  const std::vector<TVariant>* high);
    virtual void InternalCancelRange();
    // An edit or insert ends without posting (also when the dataset closes).
    virtual void InternalCancel() {}
    // The filter settings changed while open: the driver applies Filtered,
    // Filter, FilterOptions and OnFilterRecord. The base refuses to filter.
    virtual void InternalFilterChanged();
    // Reads into `found` the first row that passes the filter, searching from
    // the start or end (restart) or from the cursor's row, forward or back.
    // False when there is none; the core puts the cursor back then.
    virtual bool InternalFindRecord(bool restart, bool forward, TRecordBuffer& found);
    // Reads into `found` the first row, in the current order, whose fields
    // (indexes into Fields) match the values; the base reads every row.
    virtual bool InternalLocate(const std::vector<int>& fields, const std::vector<TVariant>& values,
                                TLocateOptions options, TRecordBuffer& found);
    // Lets the fields read `buffer` in a temporary state (dsFilter ...) until
    // RestoreState with the state this returns.
    TDataSetState SetTempState(TDataSetState state, TRecordBuffer& buffer);
    void RestoreState(TDataSetState state);

    // For drivers: the record buffer the fields currently work on.
    TRecordBuffer& ActiveBuffer();
    // For a driver that keeps its own image of the row (Native): whether a
    // value given to a field of the row being inserted may go straight into
    // that image instead of the field's value, with nobody to see the
    // difference: no data source to tell of the change and no BeforePost
    // handler to read the fields before the post converts them.
    bool CanTakeInsertedValueFromNative() const noexcept {
        return state_ == dsInsert && dataSources_.empty() && !BeforePost;
    }
    // For a driver that can add rows from its own images of them: whether
    // it may add one so instead of through Append, the fields and Post,
    // with nobody to see the difference: the dataset is browsing and may
    // change, no data source would be told, and no event of an insert, a
    // post, a cancel or a scroll is set.
    bool AddsRowsUnseen() const noexcept;
    // The field `index` was given its value in the driver's image of the
    // edited row: it reads from there, as a deferred value, and the row
    // counts as modified. Only where CanTakeInsertedValueFromNative says so.
    void TakeInsertedValueFromNative(int index);
    void CheckActive() const;
    void CheckInactive() const;
    [[noreturn]] void Error(const std::string& message) const;
    // A field outside the current index was given a value while a key is edited.
    [[noreturn]] virtual void KeyFieldRefused(const TField& field) const;
    // A field was given a value outside the edit and insert states.
    [[noreturn]] virtual void NotEditingRefused() const;
    // Must be called by the most derived destructor (it needs the driver).
    void DestroyDataSet() noexcept;
    // Tells the data sources (and through them their links).
    // Every step tells: without data sources that costs no call.
    void DataEvent(TDataEvent event, TField* field = nullptr) {
        if (!dataSources_.empty())
            SendDataEvent(event, field);
    }

private:
    friend class TDataSource;
    void SendDataEvent(TDataEvent event, TField* field);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source) noexcept;

    enum class KeyKind { Search, RangeStart, RangeEnd };

    void BindFields();
    void ResolveIndex();
    void SetCurrentFrom(TGetResult result, const TRecordBuffer& buffer);
    void ResyncToCursor();
    void PositionCursorOnCurrent();
    void Fire(const TDataSetNotifyEvent& event);
    void DoBeforeScroll();
    void DoAfterScroll();
    void BeginInsert(bool append);
    void ReadPostedRow();
    void EnterKeyState(KeyKind kind, bool clear);
    // Back from key editing to browsing; raises without an index in use.
    void LeaveKeyState();
    // The search key's values: as many fields as the key field count says,
    // else as were set, else the whole index.
    std::vector<TVariant> SearchKey() const;
    // Enters key editing of that kind and sets the first index fields to
    // the values (as many as the index has); how many were set. The state
    // stays in key editing.
    int FillKey(KeyKind kind, const std::vector<TVariant>& values);
    // Runs `work` with the key field count set to `count`, then restores it.
    void WithKeyFieldCount(int count, const std::function<void()>& work);
    // The first row, at the start.
    void ReadFirstRow();
    void OpenReading(bool firstRow);
    // The current row again when its bookmark is still valid, else the first.
    void StayOnCurrentRow();
    std::vector<TVariant> KeyValues(const TRecordBuffer& buffer, int count) const;
    bool RowMatches(const TRecordBuffer& row, const std::vector<int>& fields,
                    const std::vector<TVariant>& values, TLocateOptions options);
    bool FindRow(const std::string& keyFields, const std::vector<TVariant>& values,
                 TLocateOptions options, TRecordBuffer& found);
    void LoadDeferred(TRecordBuffer& buffer, int index);
    int Step(TGetMode mode, int steps, TRecordBuffer* nested);
    bool FindRecord(bool restart, bool forward);
    void ApplyFilterChange(bool changed);

    TDataSetState state_ = dsInactive;
    TFieldDefs fieldDefs_;
    TIndexDefs indexDefs_;
    std::vector<std::unique_ptr<TField>> fields_;

    // The current row and the row a step replaced, kept for the next step
    // to read into so that a step allocates nothing. A step exchanges the
    // two by their places, not their contents: neither is ever moved.
    TRecordBuffer rows_[2];
    TRecordBuffer* current_ = &rows_[0];
    TRecordBuffer* spare_ = &rows_[1];
    bool stepping_ = false; // a step reads into *spare_
    bool hasCurrent_ = false;
    bool bof_ = true;
    bool eof_ = true;
    TRecordBuffer editBuffer_;
    bool modified_ = false;

    std::string indexName_;
    std::string indexFieldNames_;
    const TIndexDef* currentIndex_ = nullptr;
    std::vector<int> indexFields_;

    KeyKind keyKind_ = KeyKind::Search;
    TRecordBuffer keyBuffers_[3];
    int keyCounts_[3] = {0, 0, 0}; // highest assigned key field + 1 per buffer
    int keyFieldCount_ = 0;
    bool rangeActive_ = false;
    TDataSetState stateBeforeKey_ = dsBrowse;

    std::string filterText_;
    TFilterOptions filterOptions_ = 0;
    bool filtered_ = false;
    TFilterRecordEvent onFilterRecord_;
    bool found_ = false;
    std::vector<TRecordBuffer*> tempBuffers_; // innermost temporary state last

    int disableCount_ = 0;
    bool changedWhileDisabled_ = false;
    std::vector<TDataSource*> dataSources_;
    bool destroyed_ = false;
};
