/*
 * Runs a dataset's state machine over a driver reached through the Internal* virtual operations.
 * state_ decides which record buffer the fields read and write: the current row, the edit buffer,
 * or a key buffer. Navigation swaps current_ and spare_ rather than copying rows. Each operation
 * first settles any pending edit through CheckBrowseMode, then fires the Before handlers, calls
 * the driver, updates bof_, eof_ and hasCurrent_, and finally notifies data sources through
 * DataEvent before the After handlers run.
 */
#include "platform/data/TDataSet.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSource.h"
#include "platform/rtl/TScopeGuard.h"

#include <utility>

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// The list is copied and cleared before the sources are told, so the loop never walks a vector
// that a notified source could change. Closing the driver is left to DestroyDataSet.
TDataSet::~TDataSet() {
    const std::vector<TDataSource*> sources = dataSources_;
    dataSources_.clear();
    for (TDataSource* source : sources) {
        source->DataSetGone();
    }
}

// destroyed_ makes a second call do nothing. A pending edit is dropped without BeforeCancel or
// AfterCancel, no data events are sent, and the state ends inactive even when the driver throws.
void TDataSet::DestroyDataSet() noexcept {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    if (state_ != dsInactive) {
        try {
            if (state_ == dsEdit || state_ == dsInsert) {
                InternalCancel();
            }
            if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) {
                state_ = dsBrowse;
            }
            InternalClose();
        } catch (...) {
            // Closing on destruction cannot report; the driver releases its files anyway.
        }
        state_ = dsInactive;
    }
}

void TDataSet::Error(const std::string& message) const {
    DatabaseError(message, this);
}

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) {
        Error("Cannot perform this operation on a closed dataset");
    }
}

void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) {
        Error("Cannot perform this operation on an open dataset");
    }
}

// An empty handler is skipped, so unassigned events cost nothing.
void TDataSet::Fire(const TDataSetNotifyEvent& event) {
    if (event) {
        event(this);
    }
}

void TDataSet::DoBeforeScroll() {
    Fire(BeforeScroll);
}

// Data links hear of the scroll before the AfterScroll handler runs.
void TDataSet::DoAfterScroll() {
    DataEvent(deDataSetScroll);
    Fire(AfterScroll);
}

bool TDataSet::CanModify() const {
    return state_ != dsInactive && InternalCanModify();
}

// ---------------------------------------------------------------- open/close

void TDataSet::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TDataSet::Open() {
    OpenReading(true);
}

void TDataSet::OpenWithoutRow() {
    OpenReading(false);
}

// Calling this on an open dataset does nothing. If the driver fails while opening, the state is
// set to browse so that InternalClose sees an open dataset; it then becomes inactive and the error
// is rethrown, so no After handler runs.
void TDataSet::OpenReading(bool firstRow) {
    if (state_ != dsInactive) {
        return;
    }
    Fire(BeforeOpen);
    state_ = dsOpening;
    try {
        InternalOpen();
        BindFields();
        ResolveIndex();
        InternalSwitchIndex(currentIndex_);
    } catch (...) {
        state_ = dsBrowse;
        try {
            InternalClose();
        } catch (...) {
        }
        state_ = dsInactive;
        throw;
    }
    state_ = dsBrowse;
    // A fresh open clears any range, resizes the key buffers to the new field count, and zeroes
    // the key field counts.
    rangeActive_ = false;
    modified_ = false;
    for (auto& buffer : keyBuffers_) {
        buffer.Reset(FieldCount());
    }
    keyCounts_[0] = keyCounts_[1] = keyCounts_[2] = 0;
    // Without a first row, the current buffer is emptied and both bof_ and eof_ are set.
    if (firstRow)
        ReadFirstRow();
    else
        SetCurrentFrom(grEOF, *current_);
    DataEvent(deUpdateState); // the followers read the first row
    Fire(AfterOpen);
    Fire(AfterScroll);
}

// Closing an open dataset drops a pending edit without the cancel handlers, and a key edit simply
// returns to the earlier state.
void TDataSet::Close() {
    if (state_ == dsInactive) {
        return;
    }
    Fire(BeforeClose);
    if (state_ == dsEdit || state_ == dsInsert) {
        InternalCancel();
        state_ = dsBrowse; // pending changes are discarded
    }
    if (state_ == dsSetKey) {
        state_ = stateBeforeKey_;
    }
    modified_ = false;
    {
        // A driver that fails to close still leaves the dataset closed.
        const TScopeGuard closed([this] {
            state_ = dsInactive;
            hasCurrent_ = false;
        });
        InternalClose();
    }
    // These steps run only when InternalClose returns normally. If it throws, the guard has still
    // made the dataset inactive, but the error propagates past them.
    bof_ = eof_ = true;
    rangeActive_ = false;
    DataEvent(deUpdateState);
    Fire(AfterClose);
}

// Existing TField objects are kept and rebound when the count, names (by SameName) and types match
// the definitions in order, so references to them stay valid across a reopen. Any difference
// rebuilds every field, which invalidates references to the old objects.
void TDataSet::BindFields() {
    bool same = static_cast<int>(fields_.size()) == fieldDefs_.Count();
    for (int i = 0; same && i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_.Items(i);
        const TField& field = *fields_[i];
        same = SameName(field.FieldName(), def.Name) && field.DataType() == def.DataType;
    }
    if (same) {
        for (int i = 0; i < fieldDefs_.Count(); ++i) {
            fields_[i]->Rebind(fieldDefs_.Items(i), i);
        }
        return;
    }
    fields_.clear();
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        fields_.push_back(std::make_unique<TField>(this, fieldDefs_.Items(i), i));
    }
}

// ---------------------------------------------------------------- fields

TField& TDataSet::Fields(int index) const {
    // Index must be in 0..FieldCount()-1; anything else raises an error that names the index.
    if (index < 0 || index >= FieldCount()) {
        Error("Field index out of range (" + std::to_string(index) + ")");
    }
    return *fields_[index];
}

// The search is linear and returns the first field whose name matches by SameName.
TField* TDataSet::FindField(const std::string& name) const {
    for (const auto& field : fields_) {
        if (SameName(field->FieldName(), name)) {
            return field.get();
        }
    }
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (field == nullptr) {
        Error("Field '" + name + "' not found");
    }
    return *field;
}

std::vector<std::string> TDataSet::GetFieldNames() const {
    std::vector<std::string> names;
    for (const auto& field : fields_) {
        names.push_back(field->FieldName());
    }
    return names;
}

// A pushed temporary buffer takes precedence over the state. Otherwise edit and insert use the
// edit buffer, dsSetKey uses the key buffer chosen by keyKind_, and every other state uses the
// current row.
TRecordBuffer& TDataSet::ActiveBuffer() {
    if (!tempBuffers_.empty()) {
        return *tempBuffers_.back();
    }
    switch (state_) {
    case dsEdit:
    case dsInsert:
        return editBuffer_;
    case dsSetKey:
        return keyBuffers_[static_cast<int>(keyKind_)];
    default:
        return *current_;
    }
}

// A nonzero Deferred flag means the value is still in the driver. kDeferredValue is fetched by
// InternalReadValue, and any other flag by InternalReadBlob, where empty bytes become null.
// Clearing the flag makes each value load only once.
void TDataSet::LoadDeferred(TRecordBuffer& buffer, int index) {
    size_t i = static_cast<size_t>(index);
    if (i >= buffer.Deferred.size() || !buffer.Deferred[i]) {
        return;
    }
    if (buffer.Deferred[i] == TRecordBuffer::kDeferredValue) {
        buffer.Values[i] = InternalReadValue(buffer, index);
    } else {
        std::string bytes = InternalReadBlob(buffer, index);
        buffer.Values[i] = bytes.empty() ? TVariant() : TVariant(std::move(bytes));
    }
    buffer.Deferred[i] = 0;
}

TVariant TDataSet::GetFieldValue(int index) {
    return FieldValueRef(index);
}

// A shared empty variant is returned when the dataset is closed, when it is browsing with no row,
// or when the index is out of range. Otherwise the reference points into the active buffer and
// lasts only until that buffer changes.
const TVariant& TDataSet::FieldValueRef(int index) {
    static const TVariant none;
    if (state_ == dsInactive) {
        return none;
    }
    if (state_ == dsBrowse && !hasCurrent_) {
        return none;
    }
    TRecordBuffer& buffer = ActiveBuffer();
    if (index < 0 || index >= static_cast<int>(buffer.Values.size())) {
        return none;
    }
    LoadDeferred(buffer, index);
    return buffer.Values[index];
}

void TDataSet::KeyFieldRefused(const TField& field) const {
    Error("Field '" + field.FieldName() + "' is not indexed and cannot be modified");
}

void TDataSet::NotEditingRefused() const {
    Error("Dataset not in edit or insert mode");
}

// In dsSetKey only index fields may be set. The key count becomes one past the highest key
// position set. Example: with indexFields_ {3,1}, setting field 1 finds position 1, so the count
// becomes at least 2.
void TDataSet::SetFieldValue(int index, const TVariant& value) {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
        NotEditingRefused();
    }
    TRecordBuffer& buffer = ActiveBuffer();
    if (index < 0 || index >= static_cast<int>(buffer.Values.size())) {
        Error("Field index out of range (" + std::to_string(index) + ")");
    }
    if (state_ == dsSetKey) {
        int position = -1;
        for (size_t k = 0; k < indexFields_.size(); ++k) {
            if (indexFields_[k] == index) {
                position = static_cast<int>(k);
            }
        }
        if (position < 0) {
            KeyFieldRefused(Fields(index));
        }
        int& count = keyCounts_[static_cast<int>(keyKind_)];
        count = std::max(count, position + 1);
    }
    buffer.Values[index] = value;
    // Clearing the flag stops a later lazy load from overwriting the value just set.
    buffer.Deferred[index] = 0;
    // Key values neither mark the row modified nor notify followers.
    if (state_ != dsSetKey) {
        modified_ = true;
        DataEvent(deFieldChange, &Fields(index));
    }
}

// True only while browsing a modifiable dataset that has no data sources and no insert, post,
// cancel or scroll handlers, so an insert would be seen by nobody.
bool TDataSet::AddsRowsUnseen() const noexcept {
    return state_ == dsBrowse && InternalCanModify() && dataSources_.empty() && !BeforeInsert &&
           !AfterInsert && !OnNewRecord && !BeforePost && !AfterPost && !BeforeCancel &&
           !AfterCancel && !BeforeScroll && !AfterScroll;
}

// The edit buffer's value is marked as held by the driver, so a later read goes to
// InternalReadValue. Setting modified_ makes CheckBrowseMode post the row rather than cancel it.
void TDataSet::TakeInsertedValueFromNative(int index) {
    editBuffer_.Values[static_cast<size_t>(index)] = TVariant();
    editBuffer_.Deferred[static_cast<size_t>(index)] = TRecordBuffer::kDeferredValue;
    modified_ = true;
}

// ---------------------------------------------------------------- navigation

void TDataSet::SetCurrentFrom(TGetResult result, const TRecordBuffer& buffer) {
    if (result == grOK) {
        *current_ = buffer;
        hasCurrent_ = true;
        bof_ = eof_ = false;
    } else {
        hasCurrent_ = false;
        current_->Reset(FieldCount());
        bof_ = eof_ = true;
    }
}

// The driver's cursor can be left elsewhere, for example by CompareBookmarks, so operations on the
// current row first move the cursor back onto it.
void TDataSet::PositionCursorOnCurrent() {
    if (hasCurrent_) {
        InternalGotoBookmark(current_->Bookmark);
    }
}

// After a delete the cursor's own row is used if there is one, then the row before it, then the
// first row. An empty result leaves no current row.
void TDataSet::ResyncToCursor() {
    TRecordBuffer buffer;
    TGetResult result = GetRecord(buffer, gmCurrent);
    if (result != grOK) {
        result = GetRecord(buffer, gmPrior);
    }
    if (result != grOK) {
        InternalFirst();
        result = GetRecord(buffer, gmNext);
    }
    SetCurrentFrom(result, buffer);
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ReadFirstRow();
    DoAfterScroll();
}

// bof_ is set even when a row was found, because the dataset stands on its first row.
void TDataSet::ReadFirstRow() {
    InternalFirst();
    TRecordBuffer buffer;
    SetCurrentFrom(GetRecord(buffer, gmNext), buffer);
    bof_ = true;
}

// A current row whose bookmark is gone falls back to the first row.
void TDataSet::StayOnCurrentRow() {
    if (hasCurrent_ && InternalBookmarkValid(current_->Bookmark)) {
        InternalGotoBookmark(current_->Bookmark);
        TRecordBuffer buffer;
        SetCurrentFrom(GetRecord(buffer, gmCurrent), buffer);
    } else {
        InternalFirst();
        TRecordBuffer buffer;
        SetCurrentFrom(GetRecord(buffer, gmNext), buffer);
    }
}

// eof_ is set because the dataset stands on its last row, even though that row was found.
void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    InternalLast();
    TRecordBuffer buffer;
    SetCurrentFrom(GetRecord(buffer, gmPrior), buffer);
    eof_ = true;
    DoAfterScroll();
}

void TDataSet::Next() {
    MoveBy(1);
}

void TDataSet::Prior() {
    MoveBy(-1);
}

// Example: MoveBy(5) with only 3 rows after the current one moves 3, sets eof_ and returns 3,
// while MoveBy(-2) returns -2. A call that is already at the end it moves toward returns 0 without
// scroll events. With no current row, the scroll events fire but nothing moves.
int TDataSet::MoveBy(int distance) {
    // Browsing without data sources, as most steps are, has nothing to end
    // and nobody to tell.
    if (state_ != dsBrowse || !dataSources_.empty())
        CheckBrowseMode();
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) {
        return 0;
    }
    DoBeforeScroll();
    int moved = 0;
    if (hasCurrent_) {
        PositionCursorOnCurrent();
        TGetMode mode = distance > 0 ? gmNext : gmPrior;
        int steps = distance > 0 ? distance : -distance;
        bof_ = eof_ = false;
        // The spare row is the outermost step's: a step that runs another
        // one while it reads gets its own.
        if (stepping_) {
            TRecordBuffer nested;
            moved = Step(mode, steps, &nested);
        } else {
            stepping_ = true;
            const TScopeGuard stepEnds([this] { stepping_ = false; });
            moved = Step(mode, steps, nullptr);
        }
        if (moved < steps)
            (distance > 0 ? eof_ : bof_) = true;
    }
    DoAfterScroll();
    return distance > 0 ? moved : -moved;
}

// Reads up to `steps` rows; the number read. Each row read becomes the
// current one; the one it replaces is the buffer the next read fills (the
// spare row, or `nested`, whose contents change places with the current).
int TDataSet::Step(TGetMode mode, int steps, TRecordBuffer* nested) {
    // Swapping the two pointers makes the row just read current without copying it, and the
    // replaced row becomes the buffer for the next read.
    int moved = 0;
    while (moved < steps) {
        TRecordBuffer& buffer = nested != nullptr ? *nested : *spare_;
        if (GetRecord(buffer, mode) != grOK)
            break;
        if (nested != nullptr)
            current_->Swap(buffer);
        else
            std::swap(current_, spare_);
        ++moved;
    }
    return moved;
}

int TDataSet::RecordCount() {
    CheckActive();
    return InternalGetRecordCount();
}

// Returns -1 while inserting or when there is no row. Otherwise the cursor is first moved back
// onto the current row, so the driver answers for that row.
int TDataSet::RecNo() {
    CheckActive();
    if (state_ == dsInsert || !hasCurrent_) {
        return -1;
    }
    PositionCursorOnCurrent();
    return InternalGetRecNo();
}

void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    // Record numbers are 1-based and are checked against the driver's count before any scroll
    // event fires.
    if (recNo < 1 || recNo > InternalGetRecordCount()) {
        Error("Record number " + std::to_string(recNo) + " out of range");
    }
    DoBeforeScroll();
    InternalSetRecNo(recNo);
    TRecordBuffer buffer;
    SetCurrentFrom(GetRecord(buffer, gmCurrent), buffer);
    DoAfterScroll();
}

// After the driver reloads, the dataset stays on the same row if its bookmark still exists, and
// otherwise falls back to the first row.
void TDataSet::Refresh() {
    CheckBrowseMode();
    Fire(BeforeRefresh);
    InternalRefresh();
    StayOnCurrentRow();
    DataEvent(deDataSetChange);
    Fire(AfterRefresh);
}

// An empty bookmark means there is no row. GotoBookmark, BookmarkValid and CompareBookmarks all
// treat an empty bookmark as such.
TBookmark TDataSet::GetBookmark() const {
    if (state_ == dsInactive || !hasCurrent_) {
        return {};
    }
    return current_->Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    CheckBrowseMode();
    if (bookmark.empty()) {
        Error("Invalid bookmark");
    }
    DoBeforeScroll();
    InternalGotoBookmark(bookmark);
    TRecordBuffer buffer;
    TGetResult result = GetRecord(buffer, gmCurrent);
    // A bookmark the driver cannot read raises this error after BeforeScroll has fired, so
    // AfterScroll does not run.
    if (result != grOK) {
        Error("Record not found");
    }
    SetCurrentFrom(result, buffer);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
    return state_ != dsInactive && !bookmark.empty() && InternalBookmarkValid(bookmark);
}

// Empty bookmarks sort before non-empty ones, and invalid ones get -1, which places them before
// valid ones. Example: an empty a and a non-empty b give -1. Comparing moves the driver's cursor,
// which is then put back on the current row.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() || b.empty()) {
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    }
    auto numberOf = [this](const TBookmark& bookmark) {
        if (!InternalBookmarkValid(bookmark)) {
            return -1;
        }
        InternalGotoBookmark(bookmark);
        return InternalGetRecNo();
    };
    int x = numberOf(a);
    int y = numberOf(b);
    PositionCursorOnCurrent();
    return x == y ? 0 : (x < y ? -1 : 1);
}

// ---------------------------------------------------------------- editing

void TDataSet::InternalInitRecord(TRecordBuffer& buffer) {
    buffer.Reset(FieldCount());
}

// Only a driver that marks blob values as deferred has to override this.
std::string TDataSet::InternalReadBlob(const TRecordBuffer&, int) {
    Error("This dataset keeps no deferred blob values");
}

// Only a driver that marks plain values as kDeferredValue has to override this.
TVariant TDataSet::InternalReadValue(const TRecordBuffer&, int) {
    Error("This dataset keeps no deferred values");
}

// Followers are asked to post their own edits first. A modified row is then posted and an
// unmodified one cancelled, while a key edit simply returns to the earlier state.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_) {
            Post();
        } else {
            Cancel();
        }
    } else if (state_ == dsSetKey) {
        state_ = stateBeforeKey_;
    }
}

// Where the row goes is left to the driver, so Append and Insert behave the same here. If
// OnNewRecord throws, the dataset returns to browse without calling InternalCancel.
void TDataSet::BeginInsert(bool append) {
    CheckBrowseMode();
    if (!CanModify()) {
        Error("Cannot modify a read-only dataset");
    }
    Fire(BeforeInsert);
    DoBeforeScroll();
    (void)append; // the driver decides where a new row goes (key order or the end)
    InternalInitRecord(editBuffer_);
    state_ = dsInsert;
    modified_ = false;
    try {
        Fire(OnNewRecord);
    } catch (...) {
        state_ = dsBrowse;
        modified_ = false;
        throw;
    }
    Fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Append() {
    BeginInsert(true);
}

void TDataSet::Insert() {
    BeginInsert(false);
}

// Calling Edit while already editing does nothing, and a dataset with no current row starts an
// insert instead. The edit buffer begins as a copy of the current row.
void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) {
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) {
        Error("Cannot modify a read-only dataset");
    }
    if (!hasCurrent_) {
        Insert();
        return;
    }
    Fire(BeforeEdit);
    PositionCursorOnCurrent();
    InternalEdit();
    editBuffer_ = *current_;
    state_ = dsEdit;
    modified_ = false;
    Fire(AfterEdit);
}

// In dsSetKey, Post only leaves key mode. Required fields are checked before the driver is called,
// with AutoInc fields exempt because the driver fills them.
void TDataSet::Post() {
    CheckActive();
    if (state_ == dsSetKey) {
        state_ = stateBeforeKey_;
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) {
        Error("Dataset not in edit or insert mode");
    }
    Fire(BeforePost);
    for (int i = 0; i < FieldCount(); ++i) {
        const TField& field = Fields(i);
        if (!field.Required() || field.DataType() == ftAutoInc) {
            continue;
        }
        // A deferred BLOB is a stored one; any other deferred value may be null.
        const uint8_t deferred = editBuffer_.Deferred[i];
        const bool null = deferred == TRecordBuffer::kDeferredValue
                              ? InternalValueIsNull(editBuffer_, i)
                              : editBuffer_.Values[i].IsNull() && !deferred;
        if (null) {
            Error("Field '" + field.FieldName() + "' must have a value");
        }
    }
    bool inserting = state_ == dsInsert;
    // An edit writes back the row it started from, so the cursor is moved back onto that row
    // first.
    if (!inserting) {
        PositionCursorOnCurrent();
    }
    InternalPost(editBuffer_, inserting);
    state_ = dsBrowse;
    modified_ = false;
    ReadPostedRow();
    DataEvent(deDataSetChange);
    Fire(AfterPost);
}

// The row just posted becomes the current one. It is read into the spare
// row, which changes places with the current one, so that a post copies no
// row; a post inside a step (whose row the spare is) reads into its own.
void TDataSet::ReadPostedRow() {
    if (stepping_) {
        TRecordBuffer buffer;
        SetCurrentFrom(GetRecord(buffer, gmCurrent), buffer);
        return;
    }
    const TGetResult result = GetRecord(*spare_, gmCurrent);
    if (result != grOK) {
        SetCurrentFrom(result, *spare_);
        return;
    }
    std::swap(current_, spare_);
    hasCurrent_ = true;
    bof_ = eof_ = false;
}

// Calling Cancel outside edit or insert does nothing. Cancelling an insert fires the scroll events
// because the previous current row shows again.
void TDataSet::Cancel() {
    CheckActive();
    if (state_ == dsSetKey) {
        state_ = stateBeforeKey_;
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) {
        return;
    }
    Fire(BeforeCancel);
    bool wasInsert = state_ == dsInsert;
    InternalCancel();
    state_ = dsBrowse;
    modified_ = false;
    editBuffer_ = TRecordBuffer();
    if (wasInsert) {
        DoBeforeScroll();
        DoAfterScroll();
    } else {
        DataEvent(deDataSetChange); // the row's values are back
    }
    Fire(AfterCancel);
}

// Deleting during an insert only cancels the new row. A pending edit is cancelled before the
// stored row is deleted, and the cursor's new position becomes the current row.
void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (!hasCurrent_) {
        Error("Cannot perform this operation on an empty dataset");
    }
    if (!CanModify()) {
        Error("Cannot modify a read-only dataset");
    }
    if (state_ == dsEdit) {
        Cancel();
    }
    Fire(BeforeDelete);
    DoBeforeScroll();
    PositionCursorOnCurrent();
    InternalDelete();
    ResyncToCursor();
    Fire(AfterDelete);
    DoAfterScroll();
}

// Values beyond the field count are ignored, and fields without a value keep what
// InternalInitRecord gave them. A failed Post leaves the dataset in insert state.
void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
    Append();
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        fields_[i]->SetValue(values[i]);
    }
    Post();
}

void TDataSet::InsertRecord(const std::vector<TVariant>& values) {
    Insert();
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i) {
        fields_[i]->SetValue(values[i]);
    }
    Post();
}
