// TQLMDataSet: construction, properties, use flags, opening and closing,
// definitions, the current index and the key buffers.

#include "dbengine/access/TQLMDataSet.h"

#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMConstraintDefNotNull.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/storage/TQLMFileReadHold.h"
#include "dbengine/storage/TQLMTableData.h"
#include "platform/app/TApplication.h"
#include "platform/data/EDatabaseError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kNilPointer = "Nil pointer occured";

// Timestamps map to ftDateTime. Any advanced type whose framework type comes after ftLargeint
// becomes ftUnknown. The rest pass through by value, which relies on the two enumerations agreeing
// up to ftLargeint.
TFieldType FrameworkType(int advancedType) {
    const TQLMVCLFieldType type = AdvancedToVCLFieldType(advancedType);
    if (type == TQLMVCLFieldType::ftTimeStamp)
        return ftDateTime; // the core keeps time stamps as date-times
    if (type > TQLMVCLFieldType::ftLargeint)
        return ftUnknown;
    return static_cast<TFieldType>(type);
}

// Whether the dataset shows the table column (a projection may hide it).
bool IsShown(const TQLMCursor& cursor, const std::string& columnName) {
    // A column the table lacks, or a cursor with no visible list, counts as shown. Otherwise one
    // visible def pointing at the column's table number is enough.
    const int32_t tableNo = cursor.FieldDefs ? cursor.FieldDefs->IndexOfName(columnName) : -1;
    if (tableNo < 0 || !cursor.VisibleFieldDefs)
        return true;
    const TQLMFieldDefs& visible = *cursor.VisibleFieldDefs;
    for (int32_t i = 0; i < visible.GetCount(); ++i)
        if (visible.GetFieldDef(i)->TableFieldNumber == tableNo)
            return true;
    return false;
}

// The name under which the dataset shows a table column: a projection may
// rename it (SELECT name AS x); a column not shown keeps its own name.
std::string ShownName(const TQLMCursor& cursor, const std::string& columnName) {
    // Example: a column name shown both as x and as name returns name; shown only as x and y, it
    // returns x, the first rename.
    const int32_t tableNo = cursor.FieldDefs ? cursor.FieldDefs->IndexOfName(columnName) : -1;
    if (tableNo < 0 || !cursor.VisibleFieldDefs)
        return columnName;
    const std::string& ownName = cursor.FieldDefs->GetFieldDef(tableNo)->Name;
    const TQLMFieldDefs& visible = *cursor.VisibleFieldDefs;
    std::string renamed;
    for (int32_t i = 0; i < visible.GetCount(); ++i) {
        const TQLMFieldDef& shown = *visible.GetFieldDef(i);
        if (shown.TableFieldNumber != tableNo)
            continue;
        if (shown.Name == ownName)
            return columnName;
        if (renamed.empty())
            renamed = shown.Name;
    }
    return renamed.empty() ? columnName : renamed;
}

// Example: {a, b, c} gives a;b;c, and an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ";") + name;
    return text;
}

} // namespace

TQLMDataSet::TQLMDataSet(TComponent* owner) : TDataSet(owner), EventSender(this) {
    DataSetList().Add(this);
}

TQLMDataSet::~TQLMDataSet() {
    // The list is swapped out before the calls, so a notice that adds or removes notices cannot
    // disturb the walk, and no notice runs twice.
    for (auto& [key, notice] : std::exchange(removalNotices_, {}))
        notice(this);
    DestroyDataSet();
    // A flag not set gives nothing back: the walk ends with the last one.
    for (int flag = 0; flag < 16 && dbFlags_ != 0; ++flag) {
        try {
            SetDBFlag(flag, false);
        } catch (...) {
            // Giving a database back cannot stop the dataset from going.
        }
    }
    DataSetList().Remove(this);
}

void TQLMDataSet::AddRemovalNotice(const void* key, std::function<void(TQLMDataSet*)> notice) {
    // There is one notice per key: adding under a key already present replaces the old notice and
    // moves it to the end of the list.
    RemoveRemovalNotice(key);
    removalNotices_.emplace_back(key, std::move(notice));
}

void TQLMDataSet::RemoveRemovalNotice(const void* key) noexcept {
    std::erase_if(removalNotices_, [key](const auto& entry) { return entry.first == key; });
}

void TQLMDataSet::NoCursor(int32_t nativeError) {
    throw EQLMException(nativeError, kNilPointer);
}

// ---- properties

std::string TQLMDataSet::CurrentVersion() {
    return "4.04 ";
}

// Looks for the commit-not-confirmed native error in three places, in order: the error itself, the
// one exception nested in it (only one level deep), and the last storage failure kept by the
// dataset's cursor. Any other exception found there, or a missing cursor, gives false.
bool TQLMDataSet::CommitNotConfirmed(const std::exception& error, const TQLMDataSet* dataSet) {
    const auto notConfirmed = [](const std::exception& e) {
        const auto* engine = dynamic_cast<const EQLMException*>(&e);
        return engine && engine->NativeError() == QLMNativeErrors::kCommitNotConfirmed;
    };
    if (notConfirmed(error))
        return true;
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested != nullptr && nested->nested_ptr()) {
        try {
            std::rethrow_exception(nested->nested_ptr());
        } catch (const std::exception& e) {
            if (notConfirmed(e))
                return true;
        } catch (...) {
        }
    }
    const TQLMCursor* cursor = dataSet ? dataSet->Handle() : nullptr;
    if (!cursor || !cursor->LastStorageFailure)
        return false;
    try {
        std::rethrow_exception(cursor->LastStorageFailure);
    } catch (const std::exception& e) {
        return notConfirmed(e);
    } catch (...) {
        return false;
    }
}

void TQLMDataSet::SetDatabaseName(const std::string& name) {
    // Setting the current name again is a no-op even on an open dataset. A change needs a closed
    // dataset and a database that is not connected.
    if (name == databaseName_)
        return;
    CheckInactive();
    if (database_ != nullptr && database_->Connected())
        DatabaseError("Cannot perform this operation on an open database", this);
    databaseName_ = name;
    // The in-memory flag is derived from the name each time the name changes, so naming any other
    // database turns it off.
    inMemory_ = TQLMCollation::Compare(databaseName_, "MEMORY", true) == 0;
}

void TQLMDataSet::SetSessionName(const std::string& name) {
    CheckInactive();
    sessionName_ = name;
}

void TQLMDataSet::SetInMemory(bool inMemory) {
    CheckInactive();
    inMemory_ = inMemory;
    // Turning in-memory off leaves the database name as it was.
    if (inMemory)
        databaseName_ = "MEMORY";
}

void TQLMDataSet::SetReadOnly(bool readOnly) {
    CheckInactive();
    readOnly_ = readOnly;
}

// ---- use flags and the database

bool TQLMDataSet::DBFlag(int flag) const noexcept {
    // Sixteen flags share the bits of dbFlags_, and numbers outside 0..15 read as not set.
    return flag >= 0 && flag < 16 && (dbFlags_ & (1u << flag)) != 0;
}

// The flags count users of the database: setting the first one opens the database and registers
// the dataset, and clearing the last one releases it. Example: with dbfOpened and dbfFieldList
// set, clearing dbfFieldList keeps the database, and clearing dbfOpened then closes it. Setting or
// clearing a flag already in that state does nothing.
void TQLMDataSet::SetDBFlag(int flag, bool value) {
    if (flag < 0 || flag > 15 || DBFlag(flag) == value)
        return;
    const auto bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if (dbFlags_ == 0) {
            AttachDatabaseToSession();
            database_ = OpenDatabase();
            // On this failure dbFlags_ is still 0, so the next SetDBFlag tries to open the
            // database again.
            if (database_ == nullptr)
                throw EQLMException::CreateFmt(11245, "Cannot open database '%s'", {databaseName_});
            database_->AddDataSet(this);
        }
        dbFlags_ |= bit;
        return;
    }
    dbFlags_ &= static_cast<uint16_t>(~bit);
    if (dbFlags_ == 0 && database_ != nullptr) {
        // database_ is cleared before the database is told, so a DatabaseGone call that reaches
        // this dataset from inside RemoveDataSet or CloseDatabase finds no match and returns.
        TQLMBaseDatabase* database = std::exchange(database_, nullptr);
        database->RemoveDataSet(this);
        CloseDatabase(database);
    }
}

// Only the dataset's own database counts. Errors from Close are dropped, so the pointer and the
// flags are always reset.
void TQLMDataSet::DatabaseGone(TQLMBaseDatabase* database) noexcept {
    if (database != database_)
        return;
    try {
        Close();
    } catch (...) {
        // The database is going; the dataset lets go of it regardless.
    }
    database_ = nullptr;
    dbFlags_ = 0;
}

void TQLMDataSet::Disconnect() {
    Close();
}

TQLMBaseDatabase* TQLMDataSet::OpenDatabase() {
    return Sessions().GetSession(sessionName_).OpenDatabase(databaseName_, Owner());
}

void TQLMDataSet::CloseDatabase(TQLMBaseDatabase* database) {
    if (database->Session() != nullptr)
        database->Session()->CloseDatabase(database);
}

// Acts only when the named session exists but lacks the database while the default session has one
// of that name; that database is then attached.
void TQLMDataSet::AttachDatabaseToSession() {
    if (sessionName_.empty() || databaseName_.empty())
        return;
    TQLMSession* session = Sessions().FindSession(sessionName_);
    if (session == nullptr || session->FindDatabase(databaseName_) != nullptr)
        return;
    if (TQLMBaseDatabase* database = DefaultSession().FindDatabase(databaseName_))
        database->AttachSession(true);
}

void TQLMDataSet::InternalHandleException() {
    if (Application != nullptr)
        Application->HandleException(this);
}

// ---- the cursor

TQLMCursor* TQLMDataSet::AdoptCursor(std::unique_ptr<TQLMCursor> cursor) {
    ownCursor_ = std::move(cursor);
    return ownCursor_.get();
}

void TQLMDataSet::DestroyHandle() {
    // The cursor lent for a reopen (reusedCursor_) is neither destroyed nor changed. Any other
    // cursor loses KeepVisibleFields and, if the dataset owns it, is freed. A cursor the dataset
    // does not own is only dropped.
    if (cursor_ != nullptr && cursor_ != reusedCursor_) {
        cursor_->KeepVisibleFields = false;
        if (ownCursor_.get() == cursor_)
            ownCursor_.reset();
    }
    cursor_ = nullptr;
}

void TQLMDataSet::OpenCursor() {
    // The use flag is set first so that the database is open before CreateHandle runs. A read-only
    // database makes the dataset read-only, and nothing here resets that on close.
    SetDBFlag(dbfOpened, true);
    if (database_ != nullptr && database_->ReadOnly())
        readOnly_ = true;
    if (cursor_ == nullptr)
        cursor_ = CreateHandle();
    if (cursor_ == nullptr)
        throw EQLMException(20001, "Error creating table handle");
}

void TQLMDataSet::CloseCursor() {
    // The handle goes before the flag is cleared, so the database stays open while the cursor is
    // destroyed.
    engineFieldDefsPending_ = false;
    engineConstraintDefsPending_ = false;
    DestroyHandle();
    SetDBFlag(dbfOpened, false);
    engineIndexDefs_.Clear();
}

void TQLMDataSet::InternalOpen() {
    OpenCursor();
    try {
        InternalInitFieldDefs();
        UpdateIndexFields();
        oldRecord_.clear();
        // The dataset's row buffer matches the cursor's record size (0 if that size is negative).
        // ParkCursor then hands this buffer to the cursor as its record buffer.
        cursorRow_.assign(static_cast<size_t>(std::max(cursor_->RecordBufferSize, 0)), '\0');
        ParkCursor();
        cursor_->OwnerDataSet = this;
    } catch (...) {
        // A failure after the handle exists drops the handle, so a retry creates a fresh one.
        DestroyHandle();
        throw;
    }
    if (Filtered())
        ApplyCursorFilter();
    else
        ClearCursorFilter();
    // This only opens the key buffers for lazy allocation; none is allocated until KeyBuffer asks.
    // It needs cursor_, which OpenCursor has ensured.
    AllocKeyBuffers();
    ResetCurrentRange();
    CheckMasterRange();
    posted_ = false;
    editing_ = false;
}

void TQLMDataSet::InternalClose() {
    FreeEventValues();
    // Every link from the cursor back to the dataset is cut while the cursor still exists, before
    // CloseCursor may destroy it.
    if (cursor_ != nullptr) {
        oldRecord_.clear();
        FreeKeyBuffers();
        cursor_->RecordFilter = nullptr;
        cursor_->OwnerDataSet = nullptr;
        // A reused cursor outlives the dataset: leave it no pointer into our row.
        if (!cursorRow_.empty() && cursor_->RecordBuffer == cursorRow_.data())
            cursor_->RecordBuffer = nullptr;
    }
    cursorRow_.clear();
    cursorRow_.shrink_to_fit();
    indexFieldNumbers_.clear();
    keySize_ = 0;
    projected_ = false;
    posted_ = false;
    editing_ = false;
    postedRow_.clear();
    CloseCursor();
}

void TQLMDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    IndexDefs().Clear();
    TQLMCursor& cursor = CheckCursor(20001);
    const bool keepVisible = cursor.KeepVisibleFields;
    // The cursor reloads its definitions only when they are not loaded or when either list is
    // missing.
    const bool load = !HandleFieldDefsLoaded() || !cursor.FieldDefs || !cursor.VisibleFieldDefs;
    if (load)
        cursor.LoadFieldDefs();
    const TQLMFieldDefs& visible = *cursor.VisibleFieldDefs;
    // The copy waits for EngineFieldDefs; a name clash still fails the open.
    // A visible list the load just copied from the table's has no clash.
    if (!load || keepVisible)
        visible.CheckUniqueNames();
    engineFieldDefs_.Clear();
    engineFieldDefsPending_ = true;
    visibleCountAtOpen_ = visible.GetCount();
    // visibleOfTable_ maps a table column number to its visible position, or -1 when hidden. The
    // walk runs backwards so the first visible copy wins: visible [a, b, a as c] sets entry 0 to
    // 0, not 2.
    visibleOfTable_.assign(static_cast<size_t>(cursor.FieldDefs ? cursor.FieldDefs->GetCount() : 0),
                           -1);
    for (int32_t i = visible.GetCount() - 1; i >= 0; --i) {
        const int32_t tableNo = visible.GetFieldDef(i)->TableFieldNumber;
        if (tableNo >= 0 && tableNo < static_cast<int32_t>(visibleOfTable_.size()))
            visibleOfTable_[tableNo] = i;
    }
    visibleOfTableFor_ = &visible;
    RememberBlobColumns(visible);
    constraintDefs_.Clear();
    engineConstraintDefsPending_ = true;
    FieldDefs().Reserve(visible.GetCount());
    for (int32_t i = 0; i < visible.GetCount(); ++i) {
        const TQLMFieldDef& def = *visible.GetFieldDef(i);
        const TFieldType type = FrameworkType(def.AdvancedType);
        // Only string and byte types carry a size into the framework definition; all other types
        // get 0.
        const bool sized = IsStringAdvancedFieldType(def.AdvancedType) ||
                           IsBytesAdvancedFieldType(def.AdvancedType);
        FieldDefs().AddUniqueFieldDef(TFieldDef(def.Name, type, sized ? def.Size : 0, false));
    }
    // NOT NULL constraints make their columns required.
    const int32_t constraintCount = cursor.ConstraintDefs ? cursor.ConstraintDefs->GetCount() : 0;
    // A NOT NULL constraint names its column by the ObjectID in Refs[2], and every visible copy of
    // that column is marked required.
    for (int32_t c = 0; c < constraintCount; ++c) {
        const auto* notNull = dynamic_cast<const TQLMConstraintDefNotNull*>(
            cursor.ConstraintDefs->GetConstraintDef(c));
        if (notNull == nullptr)
            continue;
        for (int32_t i = 0; i < visible.GetCount(); ++i)
            if (visible.GetFieldDef(i)->ObjectID == notNull->Refs[2].ObjectID)
                FieldDefs().Items(i).Required = true;
    }
    engineIndexDefs_.Clear();
    LoadShownIndexDefs(cursor);
    AllocEventValues();
}

TQLMConstraintDefs& TQLMDataSet::EngineConstraintDefs() {
    // The constraints are copied on first use after an open. The pending mark clears even when the
    // cursor has no constraints, which leaves the list empty. Without a cursor the mark stays set
    // and the current list is returned.
    if (engineConstraintDefsPending_ && cursor_ != nullptr) {
        if (cursor_->ConstraintDefs)
            constraintDefs_.Assign(*cursor_->ConstraintDefs);
        engineConstraintDefsPending_ = false;
    }
    return constraintDefs_;
}

TQLMFieldDefs& TQLMDataSet::EngineFieldDefs() {
    // This is the same lazy copy as for the constraints, but it also waits while the cursor has no
    // visible list.
    if (engineFieldDefsPending_ && cursor_ != nullptr && cursor_->VisibleFieldDefs) {
        engineFieldDefs_.Assign(*cursor_->VisibleFieldDefs);
        engineFieldDefsPending_ = false;
    }
    return engineFieldDefs_;
}

// Unlike an open, this also fills engineIndexDefs_ with the cursor's full index list, including
// indexes over hidden columns.
void TQLMDataSet::LoadIndexDefs(TQLMCursor& cursor) {
    IndexDefs().Clear();
    engineIndexDefs_.Clear();
    if (TQLMIndexDefs* indexes = cursor.GetIndexDefs())
        engineIndexDefs_.Assign(*indexes);
    LoadShownIndexDefs(cursor);
}

// Only a closed table creates from the engine's copy of the indexes, and a
// close drops it: an open needs the dataset's list alone.
void TQLMDataSet::LoadShownIndexDefs(TQLMCursor& cursor) {
    IndexDefs().Clear();
    TQLMIndexDefs* indexes = cursor.GetIndexDefs();
    if (indexes == nullptr)
        return;
    for (int32_t i = 0; i < indexes->GetCount(); ++i) {
        const TQLMIndexDef& index = *indexes->GetIndexDef(i);
        // The dataset cannot name an index over columns it does not show
        // (the cursor may still read in its order).
        bool shown = true;
        // A single hidden column drops the whole index from the shown list.
        for (int32_t k = 0; k < index.GetColumnCount(); ++k)
            shown = shown && IsShown(cursor, index.GetColumn(k).FieldName);
        if (!shown)
            continue;
        std::vector<std::string> fields, descending, caseInsensitive;
        for (int32_t k = 0; k < index.GetColumnCount(); ++k) {
            const TQLMIndexColumn& column = index.GetColumn(k);
            const std::string name = ShownName(cursor, column.FieldName);
            fields.push_back(name);
            if (column.Descending)
                descending.push_back(name);
            if (column.CaseInsensitive)
                caseInsensitive.push_back(name);
        }
        TIndexOptions options = (index.Primary ? ixPrimary : 0) | (index.Unique ? ixUnique : 0);
        TIndexDef def(index.Name, JoinNames(fields), options);
        def.DescFields = JoinNames(descending);
        def.CaseInsFields = JoinNames(caseInsensitive);
        IndexDefs().AddIndexDef(def);
    }
}

// ---- current index and key buffers

void TQLMDataSet::UpdateIndexFields() {
    // Field numbers are 1-based table positions, and index columns the table lacks are skipped.
    // Example: columns at positions 0 and 2 with FullSize 4 and 21 give {1, 3} and a keySize_ of
    // 25. An unknown index name throws 10325, with both values already cleared.
    indexFieldNumbers_.clear();
    keySize_ = 0;
    if (cursor_ == nullptr || cursor_->IndexName.empty())
        return;
    TQLMIndexDefs* indexes = cursor_->GetIndexDefs();
    const TQLMIndexDef* index = indexes ? indexes->FindIndexDef(cursor_->IndexName) : nullptr;
    if (index == nullptr)
        throw EQLMException::CreateFmt(10325, "Cannot find index %s", {cursor_->IndexName});
    for (int32_t k = 0; k < index->GetColumnCount(); ++k) {
        const int32_t position = cursor_->FieldDefs->IndexOfName(index->GetColumn(k).FieldName);
        if (position < 0)
            continue;
        indexFieldNumbers_.push_back(static_cast<uint16_t>(position + 1));
        keySize_ += cursor_->FieldDefs->GetFieldDef(position)->FullSize;
    }
}

void TQLMDataSet::SwitchToIndex(const std::string& indexName) {
    // The range is reset and the record bitmap cleared before the index changes. cursor_ is used
    // unchecked here, so callers must have checked it.
    ResetCurrentRange();
    cursor_->ResetRecordBitmap();
    cursor_->SetIndexName(indexName);
    UpdateIndexFields();
}

void TQLMDataSet::InternalSwitchIndex(const TIndexDef* index) {
    CheckCursor(20001);
    // A null index switches to the empty name, which UpdateIndexFields treats as no index: no key
    // fields and a key size of 0.
    SwitchToIndex(index != nullptr ? index->Name : std::string());
}

bool TQLMDataSet::GetIsIndexField(const TField& field) const {
    return std::find(indexFieldNumbers_.begin(), indexFieldNumbers_.end(), field.FieldNo()) !=
           indexFieldNumbers_.end();
}

// Most datasets an application or a statement opens never search by key:
// a buffer is made when it is first asked for, and lives until the close.
void* TQLMDataSet::KeyBuffer(int index) const {
    // Out-of-range slots give null. A slot is allocated and initialised only while key buffers are
    // open and a cursor exists; otherwise this returns whatever the slot already holds.
    if (index < 0 || index >= KeyBufferCount)
        return nullptr;
    TQLMMemoryBlock& buffer = keyBuffers_[index];
    if (!buffer && keyBuffersOpen_ && cursor_ != nullptr) {
        TQLMMemoryBlock made = cursor_->AllocKeyBuffer();
        cursor_->InitKeyBuffer(made.Get());
        buffer = std::move(made);
    }
    return buffer.Get();
}

void* TQLMDataSet::InitKeyBuffer(void* buffer) {
    CheckCursor(10280).InitKeyBuffer(buffer);
    return buffer;
}

void TQLMDataSet::AllocKeyBuffers() {
    CheckCursor(10281);
    // Any earlier buffers are freed, so the next KeyBuffer call allocates from the current cursor.
    FreeKeyBuffers();
    keyBuffersOpen_ = true;
}

void TQLMDataSet::ParkCursor() noexcept {
    if (cursor_ != nullptr)
        cursor_->RecordBuffer = cursorRow_.empty() ? nullptr : cursorRow_.data();
}

void TQLMDataSet::FreeKeyBuffers() noexcept {
    keyBuffersOpen_ = false;
    for (TQLMMemoryBlock& buffer : keyBuffers_) {
        try {
            buffer.Reset();
        } catch (...) {
            // An overrun found while freeing cannot be reported from here.
        }
    }
}

bool TQLMDataSet::ResetCurrentRange() {
    TQLMCursor& cursor = CheckCursor(10287);
    // A buffer's Modified flag sits in the TQLMKeyExtras that follows the cursor's DataSize bytes
    // of key data. An unallocated buffer counts as unmodified.
    auto modified = [&cursor](const TQLMMemoryBlock& buffer) {
        return buffer &&
               reinterpret_cast<const TQLMKeyExtras*>(buffer.Bytes() + cursor.DataSize)->Modified !=
                   0;
    };
    // Only slots 3 and 4 are checked; if either was modified, both are reinitialised.
    const bool inForce = modified(keyBuffers_[3]) || modified(keyBuffers_[4]);
    if (inForce) {
        InitKeyBuffer(keyBuffers_[3].Get());
        InitKeyBuffer(keyBuffers_[4].Get());
    }
    // The result is true if a range was in force, either in the buffers or in the cursor, as
    // measured before CancelRange.
    const bool wasSet = inForce || cursor.IsRangeSet();
    cursor.CancelRange();
    return wasSet;
}

// ---- for the SQL layer

void TQLMDataSet::SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) {
    CheckCursor(10300).SetFilterExpression(std::move(expression));
}

void TQLMDataSet::SetProjection(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& displayNames) {
    TQLMCursor& cursor = CheckCursor(10320);
    cursor.SetProjection(fieldNames, displayNames);
    // Reopen on the same cursor so that the dataset shows the projected
    // columns; holding a use flag keeps the database open meanwhile.
    cursor.KeepVisibleFields = true;
    // reusedCursor_ stops DestroyHandle from freeing the cursor during Close, and the dbfFieldList
    // flag keeps the database open between Close and Open. Both are undone on failure and on
    // success.
    reusedCursor_ = &cursor;
    SetDBFlag(dbfFieldList, true);
    try {
        Close();
        Open();
    } catch (...) {
        reusedCursor_ = nullptr;
        SetDBFlag(dbfFieldList, false);
        throw;
    }
    reusedCursor_ = nullptr;
    SetDBFlag(dbfFieldList, false);
    cursor.KeepVisibleFields = false;
    // This is set only after the reopen, because InternalClose clears projected_.
    projected_ = true;
}

void TQLMDataSet::GetCurrentRecordID(TQLMRecordID& recordID) {
    recordID = CheckCursor(11352).CurrentRecordID;
}

int64_t TQLMDataSet::DeleteAllRecords() {
    if (!Active())
        throw EQLMException(11304, "Dataset is not opened");
    if (readOnly_)
        throw EQLMException(11305, "Dataset is in read only mode");
    TQLMCursor& cursor = CheckCursor(11306);
    // The dataset moves to the first row, and the cursor gets the dataset's row buffer back before
    // its bulk pass. Calling First again afterwards refreshes the rows shown. The count returned
    // is the one the cursor reports.
    First();
    ParkCursor();
    const int64_t count = cursor.DeleteAllRecords();
    First(); // the rows shown are gone
    return count;
}

int64_t TQLMDataSet::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                      const std::vector<const TQLMVariant*>& values) {
    if (!Active())
        throw EQLMException(11463, "Dataset is not opened");
    if (readOnly_)
        throw EQLMException(11464, "Dataset is in read only mode");
    TQLMCursor& cursor = CheckCursor(11465);
    First();
    ParkCursor();
    const int64_t count = cursor.UpdateAllRecords(fieldNames, values, false);
    First(); // show the new values
    return count;
}

// BeginRead and EndRead pass straight to the cursor, and both need an active dataset.
void TQLMDataSet::BeginRead() {
    CheckActive();
    CheckCursor(11306).BeginRead();
}

void TQLMDataSet::EndRead() {
    CheckActive();
    CheckCursor(11306).EndRead();
}

// ---- data provider support

bool TQLMDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
    if (!OnUpdateRecord)
        return false;
    // The action starts as uaFail, so a handler that leaves it unchanged gives false, as does
    // having no handler at all.
    TUpdateAction action = uaFail;
    OnUpdateRecord(delta, updateKind, action);
    return action == uaApplied;
}

bool TQLMDataSet::PSInTransaction() {
    // An open cursor's session decides. Without a cursor, the dataset's database, or else the
    // default session's database of that name, must be connected and in a transaction.
    if (cursor_ != nullptr)
        return cursor_->Session != nullptr && cursor_->Session->InTransaction();
    TQLMBaseDatabase* database = database_;
    if (database == nullptr)
        database = DefaultSession().FindDatabase(databaseName_);
    return database != nullptr && database->Connected() && database->InTransaction();
}

void TQLMDataSet::PSStartTransaction() {
    // dbfProvider keeps the database open from here until PSEndTransaction, which releases it
    // whether the commit or rollback succeeds or throws.
    SetDBFlag(dbfProvider, true);
    try {
        database_->StartTransaction();
    } catch (...) {
        SetDBFlag(dbfProvider, false);
        throw;
    }
}

void TQLMDataSet::PSEndTransaction(bool commit) {
    try {
        if (database_ != nullptr) {
            if (commit)
                database_->Commit(true);
            else
                database_->Rollback();
        }
    } catch (...) {
        SetDBFlag(dbfProvider, false);
        throw;
    }
    SetDBFlag(dbfProvider, false);
}

// ---- long reads

namespace {

// Only an engine dataset whose cursor is a TQLMLocalCursor with table data yields a database;
// anything else gives null.
TQLMDatabaseData* DatabaseOf(const TDataSet& dataSet) {
    const auto* engine = dynamic_cast<const TQLMDataSet*>(&dataSet);
    const auto* cursor =
        engine != nullptr ? dynamic_cast<const TQLMLocalCursor*>(engine->Handle()) : nullptr;
    TQLMTableData* table = cursor != nullptr ? cursor->TableData() : nullptr;
    return table != nullptr ? &table->Database() : nullptr;
}

} // namespace

// Returns null when this dataset reads no file, or when the writer is an engine dataset on the
// same file or on no file yet. A writer of any other kind always gets a new TQLMFileReadHold on
// the reading database, which lives as long as any copy of the returned pointer.
std::shared_ptr<void> TQLMDataSet::HoldRowsFor(const TDataSet& writer) {
    TQLMDatabaseData* reading = DatabaseOf(*this);
    if (reading == nullptr || TQLMFileReadHold::FileOf(reading) == nullptr)
        return nullptr;
    // An engine dataset that is not open yet may still write to this file.
    const bool engineWriter = dynamic_cast<const TQLMDataSet*>(&writer) != nullptr;
    TQLMDatabaseData* writing = DatabaseOf(writer);
    if (engineWriter && (writing == nullptr || writing == reading))
        return nullptr;
    return std::make_shared<TQLMFileReadHold>(reading);
}
